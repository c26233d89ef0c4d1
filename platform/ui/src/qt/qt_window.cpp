/*
 * Builds a dialog's Qt window from its template and carries every user and system event to the
 * dialog. QtWindow makes one child widget per ControlSpec and wraps each one in a QtControl that
 * the dialog reaches by id. Control signals and Qt events all go through Deliver, which counts how
 * deeply calls are nested and drops everything once the window is detached. QtWindowBackend owns
 * the window and is the dialog's handle for modal loops, timers, the file dialog and screen grabs.
 * Paints go into an off-screen buffer through QtPainter, and the buffer is then copied onto the
 * window.
 */
#include "qt_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimerEvent>
#include <QWindow>
#include <algorithm>

#include "../dialog_events.h"
#include "qt_fonts.h"
#include "qt_painter.h"

namespace platform::ui {

namespace {

QRect ToQRect(const Rect& rect) {
    return QRect(rect.x, rect.y, rect.width, rect.height);
}
Rect FromQRect(const QRect& rect) {
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}
// The view's length is passed explicitly, so the text needs no terminating zero.
QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One control: the widget of its kind, addressed through the kind.
class QtControl final : public ControlBackend {
  public:
    // `upDown` is non-null only for UpDown controls, as made in AddControl, so the range and
    // position calls are only for up-downs.
    QtControl(ControlKind kind, QWidget* widget, QtUpDown* upDown)
        : m_kind(kind), m_widget(widget), m_upDown(upDown) {}

    ControlKind Kind() const override { return m_kind; }

    // Each kind casts m_widget back to the widget AddControl made for it. Drop-down lists and
    // up-downs ignore text.
    void SetText(std::string_view text) override {
        const QString value = ToQString(text);
        switch (m_kind) {
            case ControlKind::StaticText:
                static_cast<QLabel*>(m_widget)->setText(value);
                break;
            case ControlKind::GroupFrame:
                static_cast<QGroupBox*>(m_widget)->setTitle(value);
                break;
            case ControlKind::Edit:
            case ControlKind::ReadOnlyEdit:
            case ControlKind::DigitsEdit:
            case ControlKind::PasswordEdit:
                static_cast<QLineEdit*>(m_widget)->setText(value);
                break;
            case ControlKind::Button:
            case ControlKind::CheckBox:
                static_cast<QAbstractButton*>(m_widget)->setText(value);
                break;
            case ControlKind::DropDownList:
            case ControlKind::UpDown:
                break;
        }
    }
    // An up-down gives an empty string. A drop-down gives its current entry, which is empty while
    // nothing is chosen, as after AddControl sets index -1.
    std::string Text() const override {
        QString value;
        switch (m_kind) {
            case ControlKind::StaticText:
                value = static_cast<QLabel*>(m_widget)->text();
                break;
            case ControlKind::GroupFrame:
                value = static_cast<QGroupBox*>(m_widget)->title();
                break;
            case ControlKind::Edit:
            case ControlKind::ReadOnlyEdit:
            case ControlKind::DigitsEdit:
            case ControlKind::PasswordEdit:
                value = static_cast<QLineEdit*>(m_widget)->text();
                break;
            case ControlKind::Button:
            case ControlKind::CheckBox:
                value = static_cast<QAbstractButton*>(m_widget)->text();
                break;
            case ControlKind::DropDownList:
                value = static_cast<QComboBox*>(m_widget)->currentText();
                break;
            case ControlKind::UpDown:
                break;
        }
        return value.toStdString();
    }
    // Only for CheckBox controls: the static_cast is not checked.
    void SetChecked(bool checked) override {
        static_cast<QCheckBox*>(m_widget)->setChecked(checked);
    }
    bool Checked() const override { return static_cast<QCheckBox*>(m_widget)->isChecked(); }
    // Only for drop-down lists, and -1 clears the choice. Setting the index from code does not
    // emit `activated`, so the dialog gets no Selected for it.
    void SetSelection(int index) override {
        static_cast<QComboBox*>(m_widget)->setCurrentIndex(index);
    }
    int Selection() const override { return static_cast<QComboBox*>(m_widget)->currentIndex(); }
    void SetVisible(bool visible) override { m_widget->setVisible(visible); }
    // isHidden rather than isVisible: a control counts as shown by its own flag even while its
    // window is hidden or not yet shown.
    bool Visible() const override { return !m_widget->isHidden(); }
    void SetEnabled(bool enabled) override { m_widget->setEnabled(enabled); }
    bool Enabled() const override { return m_widget->isEnabled(); }
    // Coordinates are in the window's client area, as in the template.
    void SetRect(const Rect& rect) override { m_widget->setGeometry(ToQRect(rect)); }
    Rect GetRect() const override { return FromQRect(m_widget->geometry()); }
    void SetFont(const Font& font) override { m_widget->setFont(ToQFont(font)); }
    // The bounds are only stored on the QtUpDown. Its arrows report steps of +1 or -1 through Spin
    // and never move or clamp `position` themselves.
    void SetRange(int low, int high) override {
        m_upDown->low = low;
        m_upDown->high = high;
    }
    std::pair<int, int> Range() const override { return {m_upDown->low, m_upDown->high}; }
    void SetPosition(int position) override { m_upDown->position = position; }
    int Position() const override { return m_upDown->position; }
    void Focus() override { m_widget->setFocus(Qt::OtherFocusReason); }
    // Every kind other than a drop-down list has no items and gives 0.
    int ItemCount() const override {
        return m_kind == ControlKind::DropDownList ? static_cast<QComboBox*>(m_widget)->count() : 0;
    }

  private:
    ControlKind m_kind;
    QWidget* m_widget;
    QtUpDown* m_upDown;
};

// A window with a parent gets Qt::Dialog, one without gets Qt::Window. CustomizeWindowHint turns
// off the default decorations, so only the hints added here appear. With titleBar false there is
// no title, system menu or close box, and the minimise box appears only together with a title bar.
Qt::WindowFlags FlagsFor(const DialogTemplate& layout, bool hasParent) {
    Qt::WindowFlags flags = hasParent ? Qt::Dialog : Qt::Window;
    flags |= Qt::CustomizeWindowHint;
    if (layout.titleBar) {
        flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (layout.minimiseBox) flags |= Qt::WindowMinimizeButtonHint;
    }
    if (layout.alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

// "GolfClient (*.exe)" with {"*.exe"} stays as it is; a bare label gets its patterns.
QString FilterString(const FileFilter& filter) {
    QStringList patterns;
    for (const std::string& pattern : filter.patterns) patterns.append(ToQString(pattern));
    const QString joined = "(" + patterns.join(' ') + ")";
    const QString label = ToQString(filter.label);
    // Example: label "Images" with {"*.png", "*.bmp"} gives joined "(*.png *.bmp)" and the result
    // "Images (*.png *.bmp)".
    return label.endsWith(joined) ? label : label + " " + joined;
}

}  // namespace

// --- The up-down

QtUpDown::QtUpDown(QWidget* parent, bool horizontal, std::function<void(int)> onStep)
    : QWidget(parent),
      m_horizontal(horizontal),
      m_up(new QToolButton(this)),
      m_down(new QToolButton(this)) {
    // When horizontal, up is the right arrow and down is the left.
    m_up->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
    m_down->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
    for (QToolButton* button : {m_up, m_down}) {
        // A held arrow keeps emitting `clicked`, one step each time.
        button->setAutoRepeat(true);
        // Focus stays on the dialog's controls, so Enter and Escape keep reaching the window.
        button->setFocusPolicy(Qt::NoFocus);
    }
    // `onStep` is copied into each lambda, so the caller's function need not outlive the
    // constructor.
    QObject::connect(m_up, &QToolButton::clicked, this, [onStep] { onStep(+1); });
    QObject::connect(m_down, &QToolButton::clicked, this, [onStep] { onStep(-1); });
}

// Splits the widget into two halves, and the second half takes the odd pixel. Width 15 gives the
// left (down) button 7 pixels and the right (up) button 8. Height 21 gives the top (up) button 10
// and the bottom (down) button 11.
void QtUpDown::resizeEvent(QResizeEvent*) {
    const int w = width();
    const int h = height();
    if (m_horizontal) {
        m_down->setGeometry(0, 0, w / 2, h);
        m_up->setGeometry(w / 2, 0, w - w / 2, h);
    } else {
        m_up->setGeometry(0, 0, w, h / 2);
        m_down->setGeometry(0, h / 2, w, h - h / 2);
    }
}

// --- The window

QtWindow::QtWindow(Dialog& dialog, const DialogTemplate& layout, QWidget* parent)
    : QWidget(nullptr, FlagsFor(layout, parent != nullptr)), m_dialog(dialog) {
    setObjectName(ToQString(layout.caption));
    setWindowTitle(ToQString(layout.caption));
    // The dialog paints the whole client area itself, into a buffer: nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves are reported even with no button held, so MouseMove reaches the dialog on hover.
    setMouseTracking(true);
    // The window takes focus by click and by tab, so keyPressEvent can see Escape and Enter.
    setFocusPolicy(Qt::StrongFocus);
    // When set, this becomes the window font, which child widgets inherit unless SetFont gives
    // them their own.
    if (layout.font) setFont(ToQFont(*layout.font));
    // The user cannot resize the window. ResizeClient changes the size by fixing it again.
    setFixedSize(layout.clientSize.width, layout.clientSize.height);
    if (parent) {
        // Above its parent, as a dialog is, without being a child the parent would delete.
        winId();
        parent->winId();
        windowHandle()->setTransientParent(parent->windowHandle());
    }
    // Controls are created in template order, so later siblings stack above earlier ones.
    for (const ControlSpec& spec : layout.controls) AddControl(spec);
    // Frames go under the controls they frame, whatever the order of the template.
    for (QGroupBox* frame : findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) frame->lower();
}

// Makes the widget for spec.kind with the window as its Qt parent, so Qt deletes it with the
// window. It then wires the widget's user signal to a dialog event through Deliver and files a
// QtControl for it.
void QtWindow::AddControl(const ControlSpec& spec) {
    QWidget* widget = nullptr;
    QtUpDown* upDown = nullptr;
    const int id = spec.id;
    const QString text = ToQString(spec.text);
    switch (spec.kind) {
        case ControlKind::StaticText: {
            auto* label = new QLabel(text, this);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // Long static text wraps inside its rectangle instead of being clipped on one line.
            label->setWordWrap(true);
            widget = label;
            break;
        }
        case ControlKind::GroupFrame:
            widget = new QGroupBox(text, this);
            break;
        case ControlKind::Edit:
        case ControlKind::ReadOnlyEdit:
        case ControlKind::DigitsEdit:
        case ControlKind::PasswordEdit: {
            auto* edit = new QLineEdit(text, this);
            if (spec.kind == ControlKind::ReadOnlyEdit) edit->setReadOnly(true);
            if (spec.kind == ControlKind::PasswordEdit) edit->setEchoMode(QLineEdit::Password);
            if (spec.kind == ControlKind::DigitsEdit) {
                // Accepts only ASCII digits, or nothing at all. Typed or pasted text holding any
                // other character is refused.
                edit->setValidator(
                    new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
            }
            widget = edit;
            break;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(text, this);
            // Enter belongs to the dialog's one path, not to whichever button has the focus.
            button->setAutoDefault(false);
            // The window is the connection's context, so the connection is dropped when the window
            // is destroyed. `id` is captured by value.
            QObject::connect(button, &QPushButton::clicked, this, [this, id] {
                Deliver([this, id] { DialogEvents::Clicked(m_dialog, id); });
            });
            widget = button;
            break;
        }
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(text, this);
            // `clicked` is the user's alone; setChecked emits only `toggled`.
            QObject::connect(box, &QCheckBox::clicked, this, [this, id] {
                Deliver([this, id] { DialogEvents::Clicked(m_dialog, id); });
            });
            widget = box;
            break;
        }
        case ControlKind::DropDownList: {
            auto* list = new QComboBox(this);
            for (const std::string& item : spec.items) list->addItem(ToQString(item));
            // No entry is chosen at the start, whatever the items. SetSelection picks one.
            list->setCurrentIndex(-1);
            // `activated` is the user's alone, also for the entry already chosen.
            QObject::connect(list, &QComboBox::activated, this, [this, id](int) {
                Deliver([this, id] { DialogEvents::Selected(m_dialog, id); });
            });
            widget = list;
            break;
        }
        case ControlKind::UpDown: {
            // Each step reaches the dialog as Spin with this control's id and a delta of +1 or -1.
            upDown = new QtUpDown(this, spec.horizontal, [this, id](int delta) {
                Deliver([this, id, delta] { DialogEvents::Spin(m_dialog, id, delta); });
            });
            widget = upDown;
            break;
        }
    }
    // Geometry comes straight from the template, in client coordinates.
    widget->setGeometry(ToQRect(spec.rect));
    // The widget is named after its id in decimal, so id 1002 gives "1002".
    if (id != kNoId) widget->setObjectName(QString::number(id));
    auto control = std::make_unique<QtControl>(spec.kind, widget, upDown);
    // Only the first control with a given id can be addressed. A duplicate id, or kNoId, goes to
    // m_unaddressed: its QtControl lives as long as the window, but Control(id) never returns it.
    if (id != kNoId && m_controls.count(id) == 0) {
        m_controls.emplace(id, std::move(control));
    } else {
        m_unaddressed.push_back(std::move(control));
    }
}

// Returns null for an unknown id, for kNoId, and for any control after the first with the same id.
ControlBackend* QtWindow::Control(int id) {
    auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second.get();
}

// A handler run here may destroy the backend. While m_eventDepth is above zero, the backend's
// destructor defers the delete, so the decrement after deliver() still touches a live window.
void QtWindow::Deliver(const std::function<void()>& deliver) {
    if (m_detached) return;
    ++m_eventDepth;
    deliver();
    --m_eventDepth;
}

bool QtWindow::event(QEvent* event) {
    // The wake-up from WakeForPosts is handled here, in the window's own thread, before Qt's usual
    // dispatch.
    if (event->type() == kRunPostedEvent) {
        Deliver([this] { DialogEvents::RunPosted(m_dialog); });
        return true;
    }
    // The deferred delete takes the window with it: nothing of it may be touched after.
    if (event->type() == QEvent::DeferredDelete) return QWidget::event(event);
    // Every other event counts as in-event too. Paint, mouse, key and close handlers reached
    // through QWidget::event therefore see a depth above zero, even before their own Deliver runs.
    ++m_eventDepth;
    const bool handled = QWidget::event(event);
    --m_eventDepth;
    return handled;
}

// Finds the dialog's id for Qt's timer id by a linear search over `timers`. A timer not found
// there goes on to QWidget.
void QtWindow::timerEvent(QTimerEvent* event) {
    for (const auto& [id, qtId] : timers) {
        if (qtId == event->timerId()) {
            // A plain copy, because a structured binding cannot be captured by a lambda before
            // C++20.
            const int ours = id;
            Deliver([this, ours] { DialogEvents::Timer(m_dialog, ours); });
            // Return at once after delivery: the handler may call SetTimer or KillTimer, which
            // changes the map being walked.
            return;
        }
    }
    QWidget::timerEvent(event);
}

void QtWindow::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    // For a window of 200×100 with a ratio of 1.5, the buffer is 300×150 pixels.
    // setDevicePixelRatio below lets the dialog keep drawing in client coordinates.
    const QSize pixels = size() * ratio;
    // One buffer, made again only when the size changes.
    if (m_buffer.size() != pixels) {
        m_buffer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_buffer.setDevicePixelRatio(ratio);
        // Only a new buffer is filled with the button face colour. Later paints draw over the
        // previous picture, since nothing is cleared between them.
        m_buffer.fill(palette().color(QPalette::Button));
    }
    {
        // The block ends the QPainter, and the QtPainter that refers to it, before the buffer is
        // copied out.
        QPainter painter(&m_buffer);
        QtPainter ours(painter);
        Deliver([this, &ours] { DialogEvents::Paint(m_dialog, ours); });
    }
    // The whole buffer is drawn every time. Qt clips the drawing to the region the update asked
    // for.
    QPainter(this).drawImage(0, 0, m_buffer);
}

void QtWindow::mousePressEvent(QMouseEvent* event) {
    // Only the left button goes to the dialog. Other buttons get QWidget's default handling.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Client coordinates, rounded to whole pixels by toPoint.
    const Point point{event->position().toPoint().x(), event->position().toPoint().y()};
    Deliver([this, point] { DialogEvents::MouseDown(m_dialog, point); });
}

void QtWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const Point point{event->position().toPoint().x(), event->position().toPoint().y()};
    Deliver([this, point] { DialogEvents::MouseUp(m_dialog, point); });
}

// No button filter here: with mouse tracking on, every move, pressed or not, reaches the dialog.
void QtWindow::mouseMoveEvent(QMouseEvent* event) {
    const Point point{event->position().toPoint().x(), event->position().toPoint().y()};
    Deliver([this, point] { DialogEvents::MouseMove(m_dialog, point); });
}

void QtWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            Deliver([this] { DialogEvents::Escape(m_dialog); });
            return;
        // Both the main Return key and the keypad Enter give the dialog one Enter event. These
        // keys and Escape are consumed, not passed on.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Deliver([this] { DialogEvents::Enter(m_dialog); });
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void QtWindow::closeEvent(QCloseEvent* event) {
    // The window goes only when its dialog ends; the close box asks the dialog.
    if (ended || m_detached) return event->accept();
    event->ignore();
    Deliver([this] { DialogEvents::CloseBox(m_dialog); });
}

void QtWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A paint can run while the window stands on the screen but counts as minimised (the
    // window system's word on a restore may come after the window is drawn), and a dialog
    // paints differently then: only a whole new paint takes that off the screen.
    if (event->type() == QEvent::WindowStateChange) update();
    // The state is read after QWidget has handled the change, so the dialog gets the new pair, not
    // the old one.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange) {
        const bool active = isActiveWindow();
        const bool minimised = isMinimized();
        Deliver(
            [this, active, minimised] { DialogEvents::Activation(m_dialog, active, minimised); });
    }
}

// --- The dialog's handle

QtWindowBackend::QtWindowBackend(Dialog& dialog, const DialogTemplate& layout, QWidget* parent)
    : m_window(new QtWindow(dialog, layout, parent)) {}

// The order matters. Detaching first keeps teardown from reaching the dialog. Killing the timers
// stops them firing into a window whose delete is deferred. Setting `ended` makes any later close
// be accepted. Hiding removes the window from the screen at once, even when the delete has to
// wait.
QtWindowBackend::~QtWindowBackend() {
    m_window->Detach();
    for (const auto& [id, qtId] : m_window->timers) m_window->killTimer(qtId);
    m_window->timers.clear();
    m_window->ended = true;
    m_window->hide();
    // A window whose own event or control is still being handled goes once that returns.
    if (m_window->InEvent()) {
        m_window->deleteLater();
    } else {
        delete m_window;
    }
}

ControlBackend* QtWindowBackend::Control(int id) {
    return m_window->Control(id);
}

void QtWindowBackend::SetCaption(std::string_view caption) {
    m_window->setWindowTitle(ToQString(caption));
}

std::string QtWindowBackend::Caption() const {
    return m_window->windowTitle().toStdString();
}

void QtWindowBackend::SetIcon(const ArgbImage& icon) {
    // An empty image leaves the current icon as it is.
    if (icon.Empty()) return;
    // Wraps the ARGB pixels without copying them, at width × 4 bytes per row. copy() gives the
    // pixmap its own data, so `icon` may go once this returns.
    const QImage image(reinterpret_cast<const uchar*>(icon.pixels.data()), icon.width, icon.height,
                       icon.width * 4, QImage::Format_ARGB32);
    m_window->setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
}

void QtWindowBackend::Show(bool modal) {
    // Modal means application modal: it blocks input to every other window. Show does not wait;
    // RunModal does.
    if (modal) m_window->setWindowModality(Qt::ApplicationModal);
    m_window->show();
}

void QtWindowBackend::Minimise() {
    // Clears WindowActive together with setting minimised.
    m_window->setWindowState((m_window->windowState() & ~Qt::WindowActive) | Qt::WindowMinimized);
}

void QtWindowBackend::Restore() {
    // Clears only the minimised bit, keeping the other state, then shows, raises and activates the
    // window.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool QtWindowBackend::Minimised() const {
    return m_window->isMinimized();
}

void QtWindowBackend::Activate() {
    m_window->raise();
    m_window->activateWindow();
}

void QtWindowBackend::SetAlwaysOnTop(bool onTop) {
    // Read before the flag change, which hides the window.
    const bool visible = m_window->isVisible();
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Changing the flags takes a window off the screen.
    if (visible) m_window->show();
}

void QtWindowBackend::Move(Point topLeft) {
    m_window->move(topLeft.x, topLeft.y);
}

void QtWindowBackend::ResizeClient(Size size) {
    // Fixed again, so the window stays one size the user cannot drag.
    m_window->setFixedSize(size.width, size.height);
}

// The outer frame in screen coordinates, title bar included.
Rect QtWindowBackend::FrameRect() const {
    return FromQRect(m_window->frameGeometry());
}

Size QtWindowBackend::ClientSize() const {
    return {m_window->width(), m_window->height()};
}

Point QtWindowBackend::ClientOrigin() const {
    // The screen position of the client area's top-left pixel.
    const QPoint origin = m_window->mapToGlobal(QPoint(0, 0));
    return {origin.x(), origin.y()};
}

void QtWindowBackend::Invalidate(const Rect& rect) {
    // Only schedules a paint. Qt merges several pending updates into one paintEvent.
    m_window->update(ToQRect(rect));
}

void QtWindowBackend::SetTimer(int id, int milliseconds) {
    // Restarts the timer: any timer already under this id is killed first, so one id never runs
    // two Qt timers.
    KillTimer(id);
    const int qtId = m_window->startTimer(milliseconds, Qt::PreciseTimer);
    // startTimer returns 0 when it fails. The id is then left with no timer at all.
    if (qtId != 0) m_window->timers[id] = qtId;
}

void QtWindowBackend::KillTimer(int id) {
    auto found = m_window->timers.find(id);
    // An unknown id does nothing.
    if (found == m_window->timers.end()) return;
    m_window->killTimer(found->second);
    m_window->timers.erase(found);
}

void QtWindowBackend::WakeForPosts() {
    // Any thread: posting an event is Qt's thread-safe way in.
    QCoreApplication::postEvent(m_window, new QEvent(kRunPostedEvent));
}

int QtWindowBackend::RunModal() {
    // If EndModal has already run, its stored result comes back at once, without running a loop.
    if (m_window->ended) return m_window->result;
    QEventLoop loop;
    // Lets EndModal exit this loop. It is cleared afterwards, so a later EndModal never touches a
    // loop that has gone.
    m_window->loop = &loop;
    const int result = loop.exec(QEventLoop::DialogExec);
    m_window->loop = nullptr;
    return result;
}

// Stores the result and the ended flag first, so a RunModal that has not started yet returns at
// once.
void QtWindowBackend::EndModal(int result) {
    m_window->result = result;
    m_window->ended = true;
    m_window->hide();
    if (m_window->loop) m_window->loop->exit(result);
}

std::optional<std::filesystem::path> QtWindowBackend::OpenFile(const OpenFileOptions& options) {
    QFileDialog dialog(m_window, ToQString(options.title),
                       QString::fromStdString(options.initialFolder.string()));
    // Qt's own dialog: the same on every desktop, and on the offscreen platform.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // With mustExist, only a file that exists can be chosen. Otherwise any name typed in is
    // accepted.
    dialog.setFileMode(options.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters;
    for (const FileFilter& filter : options.filters) filters.append(FilterString(filter));
    // Without filters the dialog lists all files.
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!options.defaultExtension.empty()) {
        // Appended when the chosen name has no suffix: "shot" with "png" gives "shot.png".
        dialog.setDefaultSuffix(ToQString(options.defaultExtension));
    }
    if (!options.initialName.empty()) dialog.selectFile(ToQString(options.initialName));
    // Its loop runs nested in the window's: the window's end must end it, or the window's own
    // loop could not return until someone closed the file dialog.
    m_fileDialog = &dialog;
    // Runs its own nested modal loop until the user answers or CloseFileDialog rejects it.
    const int answer = dialog.exec();
    m_fileDialog = nullptr;
    // Cancel, a reject from CloseFileDialog, and an empty selection all give nullopt.
    if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

// Does nothing when no file dialog is open. A reject makes exec in OpenFile return Rejected.
void QtWindowBackend::CloseFileDialog() {
    if (m_fileDialog) m_fileDialog->reject();
}

std::optional<ArgbImage> QtWindowBackend::Grab() const {
    // Renders the window with its child widgets. Converting to ARGB32 makes each pixel one QRgb
    // laid out as 0xAARRGGBB.
    const QImage image = m_window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ArgbImage result;
    result.width = image.width();
    result.height = image.height();
    // The product is taken in size_t, so a large width times height does not overflow int.
    result.pixels.resize(static_cast<std::size_t>(result.width) *
                         static_cast<std::size_t>(result.height));
    for (int y = 0; y < result.height; ++y) {
        // Each row is read through its own scan line pointer, so the copy does not depend on the
        // image's bytes per line.
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::copy(row, row + result.width,
                  result.pixels.begin() + static_cast<std::ptrdiff_t>(y) * result.width);
    }
    return result;
}

bool QtWindowBackend::SaveImage(const std::filesystem::path& png) const {
    // Always written as PNG, whatever the path's extension. Returns false when the file cannot be
    // written.
    return m_window->grab().save(QString::fromStdString(png.string()), "PNG");
}

}  // namespace platform::ui
