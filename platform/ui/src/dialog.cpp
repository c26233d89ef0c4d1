/*
 * Runs one dialog window made by the Toolkit and routes its events to the dialog's virtual
 * handlers. OpenWindow has the toolkit build the hidden window, reopens the post queue and calls
 * OnInitDialog. DoModal or Create then shows the window, and EndDialog marks the dialog ended;
 * CloseWindow tears down the endpoint, the post queue and the window in that order. Each control
 * accessor first checks the UI thread and the control's kind, and counts every refused call on the
 * toolkit. DialogEvents is the entry the backends call: each event is dropped once the dialog has
 * no window or has ended, and each handler runs under an EventGuard so that a modeless dialog
 * ended inside a handler closes only after the outermost one returns.
 */
#include "platform/ui/dialog.h"

#include <algorithm>
#include <utility>

#include "dialog_events.h"
#include "platform/debug_log.h"
#include "platform/winmsg.h"
#include "post_queue.h"
#include "window_backend.h"

namespace platform::ui {

namespace {

// A kind whose enumerator value is n gets bit n; a kind with value 3 gives 8. Control tests a mask
// against the bit of the control's actual kind.
constexpr int Bit(ControlKind kind) {
    return 1 << static_cast<int>(kind);
}

constexpr int kAnyKind = ~0;
// Text can be set on every kind except drop-down lists and up-downs, but read on every kind except
// up-downs, so reading a drop-down list's text is allowed while setting it is refused.
constexpr int kSettableText =
    kAnyKind & ~Bit(ControlKind::DropDownList) & ~Bit(ControlKind::UpDown);
constexpr int kReadableText = kAnyKind & ~Bit(ControlKind::UpDown);
constexpr int kCheckable = Bit(ControlKind::CheckBox);
constexpr int kList = Bit(ControlKind::DropDownList);
constexpr int kUpDown = Bit(ControlKind::UpDown);

}  // namespace

// Counts the events a dialog is handling, so that a modeless window that ended inside one goes
// once the outermost has returned (never under the feet of the handler that ended it).
class EventGuard {
  public:
    explicit EventGuard(Dialog& dialog) : m_dialog(dialog) { ++m_dialog.m_eventDepth; }
    // Only the outermost guard, when the depth falls back to 0, closes the window, and only for a
    // modeless dialog. A modal dialog is closed by DoModal once RunModal returns.
    ~EventGuard() {
        if (--m_dialog.m_eventDepth == 0 && m_dialog.m_ended && !m_dialog.m_modal &&
            m_dialog.m_window) {
            m_dialog.CloseWindow();
        }
    }
    EventGuard(const EventGuard&) = delete;
    EventGuard& operator=(const EventGuard&) = delete;

  private:
    Dialog& m_dialog;
};

// The thread that constructs the toolkit is recorded as the UI thread that OnUiThread compares
// against.
Toolkit::Toolkit() : m_uiThread(std::this_thread::get_id()) {}
Toolkit::~Toolkit() = default;

Dialog::Dialog(Toolkit& toolkit, DialogTemplate layout, Dialog* parent)
    : m_toolkit(toolkit),
      m_template(std::move(layout)),
      m_parent(parent),
      m_posts(std::make_unique<PostQueue>()) {}

Dialog::~Dialog() {
    // Closing here shuts the endpoint and the post queue before the members they call back into
    // are destroyed.
    if (m_window) CloseWindow();
}

// On a wrong thread the call is counted in OffThreadCalls and logged, and the caller then does
// nothing.
bool Dialog::OnUi(const char* operation) const {
    if (m_toolkit.OnUiThread()) return true;
    ++m_toolkit.m_offThreadCalls;
    debug_log::Printf("-> ui \"%s\": %s called off the UI thread, ignored <-\n",
                      m_template.caption.c_str(), operation);
    return false;
}

ControlBackend* Dialog::Control(int id, const char* operation, int kindMask) const {
    // With no window the call returns nullptr without counting it as misaddressed. An unknown id,
    // kNoId, or a kind outside the mask is counted and logged.
    if (!OnUi(operation) || !m_window) return nullptr;
    ControlBackend* control = id == kNoId ? nullptr : m_window->Control(id);
    if (control && (kindMask & Bit(control->Kind()))) return control;
    ++m_toolkit.m_misaddressedCalls;
    debug_log::Printf("-> ui \"%s\": %s on control %d, which %s <-\n", m_template.caption.c_str(),
                      operation, id, control ? "has no such state" : "does not exist");
    return nullptr;
}

// --- Running

bool Dialog::OpenWindow() {
    // A parent without an open window gives a null parent window.
    WindowBackend* parentWindow = m_parent ? m_parent->m_window.get() : nullptr;
    m_window = m_toolkit.CreateWindow(*this, m_template, parentWindow);
    if (!m_window) {
        debug_log::Printf("-> ui \"%s\": the window could not be made <-\n",
                          m_template.caption.c_str());
        return false;
    }
    // Resetting the state on each open lets one Dialog object run DoModal or Create again after an
    // earlier window has closed.
    m_ended = false;
    m_result = 0;
    m_reportedActive = false;
    m_reportedMinimised = false;
    // An icon set before the window existed is applied here.
    if (!m_icon.Empty()) m_window->SetIcon(m_icon);
    // The wake callback holds the raw window pointer. It stays valid because CloseWindow closes
    // the queue before it resets the window.
    m_posts->Open([window = m_window.get()] { window->WakeForPosts(); });
    {
        // If OnInitDialog ends a modeless dialog, this guard closes the window as it leaves scope.
        // The callers then see m_ended and skip showing.
        EventGuard guard(*this);
        OnInitDialog();
    }
    return true;
}

void Dialog::CloseWindow() {
    // The endpoint first: its receiver stops handing messages to the queue, and senders still
    // waiting are released at once.
    m_endpoint.reset();
    m_posts->Close();
    m_window.reset();
    m_ended = true;
}

// While m_programChange is set, the Activation events that the backend reports during Show are
// ignored. The resulting state is then reported once, here.
void Dialog::ShowWindow(bool modal) {
    m_programChange = true;
    m_window->Show(modal);
    m_programChange = false;
    const bool minimised = m_window->Minimised();
    ReportActivation(!minimised, minimised);
}

// Returns kModalFailed off the UI thread, while a window already exists, or when the window cannot
// be made. Otherwise it returns the result given to EndDialog.
int Dialog::DoModal() {
    if (!OnUi("DoModal")) return kModalFailed;
    if (m_window) {
        debug_log::Printf("-> ui \"%s\": DoModal while the window exists <-\n",
                          m_template.caption.c_str());
        return kModalFailed;
    }
    m_modal = true;
    if (!OpenWindow()) return kModalFailed;
    if (!m_ended) ShowWindow(true);
    if (!m_ended) {
        const int result = m_window->RunModal();
        // If RunModal returns without EndDialog having run, RunModal's own value becomes the
        // result.
        if (!m_ended) {
            m_ended = true;
            m_result = result;
        }
    }
    CloseWindow();
    return m_result;
}

bool Dialog::Create() {
    if (!OnUi("Create") || m_window) return false;
    m_modal = false;
    if (!OpenWindow()) return false;
    if (!m_ended) ShowWindow(false);
    // Ending during OnInitDialog or Show makes Create fail. CloseWindow copes with a window the
    // guard has already closed.
    if (m_ended) {
        CloseWindow();
        return false;
    }
    return true;
}

void Dialog::EndDialog(int result) {
    // A dialog that has already ended ignores further calls, so the first result wins.
    if (!OnUi("EndDialog") || !m_window || m_ended) return;
    m_ended = true;
    m_result = result;
    // Closing the queue stops further posted tasks. Closing the file dialog makes a pending
    // OpenFileDialog return, and that call then yields nullopt because m_ended is set.
    m_posts->Close();
    m_window->CloseFileDialog();
    if (m_modal) {
        m_window->EndModal(result);
    } else if (m_eventDepth == 0) {
        CloseWindow();
    }
}

void Dialog::Close() {
    if (!OnUi("Close") || !m_window || m_ended) return;
    // Behaves as a click on Cancel. The guard defers any close that OnCancel causes until
    // RunCommand has returned.
    EventGuard guard(*this);
    RunCommand(kIdCancel);
}

bool Dialog::HasWindow() const {
    return m_window != nullptr;
}

// --- Handlers

void Dialog::OnClicked(int id, std::function<void()> handler) {
    m_clicked[id] = std::move(handler);
}

void Dialog::OnSelected(int id, std::function<void()> handler) {
    m_selected[id] = std::move(handler);
}

void Dialog::OnSpin(int id, std::function<bool(int, int)> handler) {
    m_spin[id] = std::move(handler);
}

// --- Controls

void Dialog::SetText(int id, std::string_view text) {
    if (auto* control = Control(id, "SetText", kSettableText)) control->SetText(text);
}

std::string Dialog::Text(int id) const {
    auto* control = Control(id, "Text", kReadableText);
    return control ? control->Text() : std::string();
}

void Dialog::SetCheck(int id, bool checked) {
    if (auto* control = Control(id, "SetCheck", kCheckable)) control->SetChecked(checked);
}

bool Dialog::IsChecked(int id) const {
    auto* control = Control(id, "IsChecked", kCheckable);
    return control && control->Checked();
}

void Dialog::SetSelection(int id, int index) {
    auto* control = Control(id, "SetSelection", kList);
    if (!control) return;
    // An index outside the list becomes -1, no selection. With 3 items, index 3 or -2 clears the
    // selection.
    control->SetSelection(index >= 0 && index < control->ItemCount() ? index : -1);
}

int Dialog::Selection(int id) const {
    auto* control = Control(id, "Selection", kList);
    return control ? control->Selection() : -1;
}

void Dialog::ShowControl(int id, bool show) {
    if (auto* control = Control(id, "ShowControl", kAnyKind)) control->SetVisible(show);
}

bool Dialog::IsControlVisible(int id) const {
    auto* control = Control(id, "IsControlVisible", kAnyKind);
    return control && control->Visible();
}

void Dialog::EnableControl(int id, bool enable) {
    if (auto* control = Control(id, "EnableControl", kAnyKind)) control->SetEnabled(enable);
}

bool Dialog::IsControlEnabled(int id) const {
    auto* control = Control(id, "IsControlEnabled", kAnyKind);
    return control && control->Enabled();
}

void Dialog::MoveControl(int id, const Rect& rect) {
    if (auto* control = Control(id, "MoveControl", kAnyKind)) control->SetRect(rect);
}

Rect Dialog::ControlRect(int id) const {
    auto* control = Control(id, "ControlRect", kAnyKind);
    return control ? control->GetRect() : Rect{};
}

void Dialog::SetControlFont(int id, const Font& font) {
    if (auto* control = Control(id, "SetControlFont", kAnyKind)) control->SetFont(font);
}

void Dialog::SetRange(int id, int low, int high) {
    auto* control = Control(id, "SetRange", kUpDown);
    if (!control) return;
    // The bounds are taken in either order, and the current position is pulled into the new range.
    // SetRange(10, 0) with position 15 gives range 0 to 10 and position 10.
    if (low > high) std::swap(low, high);
    control->SetRange(low, high);
    control->SetPosition(std::clamp(control->Position(), low, high));
}

void Dialog::SetPosition(int id, int position) {
    auto* control = Control(id, "SetPosition", kUpDown);
    if (!control) return;
    auto [low, high] = control->Range();
    // An out-of-range request lands on the nearer bound: range 0 to 10 and position -4 give 0.
    control->SetPosition(std::clamp(position, low, high));
}

int Dialog::Position(int id) const {
    auto* control = Control(id, "Position", kUpDown);
    return control ? control->Position() : 0;
}

void Dialog::SetFocus(int id) {
    if (auto* control = Control(id, "SetFocus", kAnyKind)) control->Focus();
}

// --- The window

void Dialog::SetCaption(std::string_view caption) {
    if (OnUi("SetCaption") && m_window) m_window->SetCaption(caption);
}

std::string Dialog::Caption() const {
    return OnUi("Caption") && m_window ? m_window->Caption() : std::string();
}

void Dialog::SetIcon(const ArgbImage& icon) {
    if (!OnUi("SetIcon")) return;
    m_icon = icon;
    if (m_window) m_window->SetIcon(m_icon);
}

void Dialog::Minimise() {
    if (!OnUi("Minimise") || !m_window) return;
    m_programChange = true;
    m_window->Minimise();
    m_programChange = false;
    ReportActivation(false, true);
}

void Dialog::Restore() {
    if (!OnUi("Restore") || !m_window) return;
    m_programChange = true;
    m_window->Restore();
    m_programChange = false;
    ReportActivation(true, false);
}

bool Dialog::IsMinimised() const {
    return OnUi("IsMinimised") && m_window && m_window->Minimised();
}

void Dialog::BringToFront() {
    if (!OnUi("BringToFront") || !m_window) return;
    m_programChange = true;
    m_window->Activate();
    m_programChange = false;
    ReportActivation(true, m_window->Minimised());
}

void Dialog::SetAlwaysOnTop(bool onTop) {
    if (OnUi("SetAlwaysOnTop") && m_window) m_window->SetAlwaysOnTop(onTop);
}

void Dialog::MoveWindow(Point topLeft) {
    if (OnUi("MoveWindow") && m_window) m_window->Move(topLeft);
}

void Dialog::ResizeClient(Size size) {
    if (OnUi("ResizeClient") && m_window) m_window->ResizeClient(size);
}

Rect Dialog::WindowRect() const {
    return OnUi("WindowRect") && m_window ? m_window->FrameRect() : Rect{};
}

Rect Dialog::ClientRect() const {
    if (!OnUi("ClientRect") || !m_window) return {};
    Size size = m_window->ClientSize();
    return {0, 0, size.width, size.height};
}

Point Dialog::ClientOrigin() const {
    return OnUi("ClientOrigin") && m_window ? m_window->ClientOrigin() : Point{};
}

void Dialog::Invalidate(const Rect& rect) {
    if (OnUi("Invalidate") && m_window) m_window->Invalidate(rect);
}

void Dialog::Invalidate() {
    if (OnUi("Invalidate") && m_window) m_window->Invalidate(ClientRect());
}

std::optional<ArgbImage> Dialog::GrabClient() const {
    if (!OnUi("GrabClient") || !m_window) return std::nullopt;
    return m_window->Grab();
}

bool Dialog::SaveClientImage(const std::filesystem::path& png) const {
    return OnUi("SaveClientImage") && m_window && m_window->SaveImage(png);
}

// --- Timers

void Dialog::SetTimer(int id, int milliseconds) {
    // The interval is at least 1 ms, so 0 or a negative value becomes 1. No timer is started once
    // the dialog has ended.
    if (OnUi("SetTimer") && m_window && !m_ended) m_window->SetTimer(id, std::max(milliseconds, 1));
}

void Dialog::KillTimer(int id) {
    if (OnUi("KillTimer") && m_window) m_window->KillTimer(id);
}

// --- Any thread

bool Dialog::Post(std::function<void()> task) {
    // An empty task is refused. Any other task is handed to the post queue and runs later on the
    // UI thread through RunPosted.
    return task && m_posts->Post(std::move(task));
}

bool Dialog::PostAppMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    // OnAppMessageQueued runs at once on the calling thread, which may not be the UI thread, and
    // runs even when the post is refused. OnAppMessage runs later on the UI thread.
    OnAppMessageQueued(message, wParam, lParam);
    return Post([this, message, wParam, lParam] { OnAppMessage(message, wParam, lParam); });
}

void Dialog::OnAppMessageQueued(std::uint32_t, std::uint64_t, std::int64_t) {}

bool Dialog::PostClose() {
    // The Cancel path runs as a posted task, so it can be requested from any thread.
    return Post([this] { RunCommand(kIdCancel); });
}

bool Dialog::RegisterEndpoint(std::string_view title, std::error_code& error) {
    // Fails with invalid_argument off the UI thread, without a window, or after the dialog has
    // ended.
    if (!OnUi("RegisterEndpoint") || !m_window || m_ended) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // Any earlier endpoint is dropped before a new one is registered.
    m_endpoint.reset();
    winmsg::WindowOptions options;
    options.onQueued = [this](const winmsg::Message& message) {
        OnAppMessageQueued(message.message, message.wParam, message.lParam);
    };
    m_endpoint = winmsg::Window::Register(
        title,
        [this](const winmsg::Message& message) -> std::int64_t {
            // Runs as one of the dialog's posted tasks, so only while the window is open.
            EventGuard guard(*this);
            return OnAppMessage(message.message, message.wParam, message.lParam);
        },
        [this](std::function<void()> task) { m_posts->Post(std::move(task)); }, error, options);
    return m_endpoint != nullptr;
}

// --- Common dialogs

std::optional<std::filesystem::path> Dialog::OpenFileDialog(const OpenFileOptions& options) {
    if (!OnUi("OpenFileDialog") || !m_window || m_ended) return std::nullopt;
    std::optional<std::filesystem::path> chosen = m_window->OpenFile(options);
    // A choice made as the dialog ended is no longer the user's to take.
    if (m_ended) return std::nullopt;
    return chosen;
}

void Dialog::CloseFileDialog() {
    if (OnUi("CloseFileDialog") && m_window) m_window->CloseFileDialog();
}

// --- Events

void Dialog::OnTimer(int) {}

void Dialog::OnPaint(Painter& painter) {
    // The default paint fills the whole client area with the button face colour.
    painter.FillRect(ClientRect(), ButtonFaceColour());
}

void Dialog::OnLButtonDown(Point) {}
void Dialog::OnLButtonUp(Point) {}
void Dialog::OnMouseMove(Point) {}
void Dialog::OnActivate(bool, bool) {}

std::int64_t Dialog::OnAppMessage(std::uint32_t, std::uint64_t, std::int64_t) {
    return 0;
}

void Dialog::ReportActivation(bool active, bool minimised) {
    if (!m_window || m_ended) return;
    // OnActivate fires only when the active or minimised state differs from the last report.
    // OpenWindow resets both to false, so the first report after opening usually fires.
    if (active == m_reportedActive && minimised == m_reportedMinimised) return;
    m_reportedActive = active;
    m_reportedMinimised = minimised;
    EventGuard guard(*this);
    OnActivate(active, minimised);
}

void Dialog::RunCommand(int id) {
    // OK and Cancel always go to OnOK and OnCancel, even when an OnClicked handler is registered
    // for those ids. Other ids run their handler if one exists, and unknown ids do nothing.
    if (id == kIdOk) {
        OnOK();
    } else if (id == kIdCancel) {
        OnCancel();
    } else if (auto handler = m_clicked.find(id); handler != m_clicked.end() && handler->second) {
        handler->second();
    }
}

// --- What the backends report

namespace {

bool Receives(const Dialog& dialog) {
    return dialog.HasWindow() && !dialog.Ended();
}

}  // namespace

void DialogEvents::Clicked(Dialog& dialog, int id) {
    if (!Receives(dialog)) return;
    EventGuard guard(dialog);
    dialog.RunCommand(id);
}

void DialogEvents::Selected(Dialog& dialog, int id) {
    if (!Receives(dialog)) return;
    EventGuard guard(dialog);
    if (auto handler = dialog.m_selected.find(id);
        handler != dialog.m_selected.end() && handler->second) {
        handler->second();
    }
}

void DialogEvents::Spin(Dialog& dialog, int id, int delta) {
    if (!Receives(dialog)) return;
    EventGuard guard(dialog);
    // Spin returns early when the id is missing or is not an up-down.
    ControlBackend* control = dialog.m_window->Control(id);
    if (!control || control->Kind() != ControlKind::UpDown) return;
    const int position = control->Position();
    auto [low, high] = control->Range();
    const int next = position + delta;
    // A step that would leave the range is dropped before the handler is asked. With range 0 to
    // 10, position 10 and delta 1, the next value is 11, so nothing happens.
    if (next < low || next > high) return;
    bool allowed = true;
    if (auto handler = dialog.m_spin.find(id); handler != dialog.m_spin.end() && handler->second) {
        allowed = handler->second(position, delta);
    }
    // Receives is checked again because the handler may have ended the dialog.
    if (allowed && Receives(dialog)) control->SetPosition(next);
}

void DialogEvents::Timer(Dialog& dialog, int id) {
    if (!Receives(dialog)) return;
    EventGuard guard(dialog);
    dialog.OnTimer(id);
}

void DialogEvents::Paint(Dialog& dialog, Painter& painter) {
    if (!Receives(dialog)) return;
    EventGuard guard(dialog);
    dialog.OnPaint(painter);
}

void DialogEvents::MouseDown(Dialog& dialog, Point point) {
    if (!Receives(dialog)) return;
    EventGuard guard(dialog);
    dialog.OnLButtonDown(point);
}

void DialogEvents::MouseUp(Dialog& dialog, Point point) {
    if (!Receives(dialog)) return;
    EventGuard guard(dialog);
    dialog.OnLButtonUp(point);
}

void DialogEvents::MouseMove(Dialog& dialog, Point point) {
    if (!Receives(dialog)) return;
    EventGuard guard(dialog);
    dialog.OnMouseMove(point);
}

void DialogEvents::Enter(Dialog& dialog) {
    if (!Receives(dialog)) return;
    EventGuard guard(dialog);
    // Enter presses the first default button with a real id, in template order, or falls back to
    // kIdOk. When no control has that id, the command still runs.
    int id = kIdOk;
    for (const ControlSpec& spec : dialog.m_template.controls) {
        if (spec.kind == ControlKind::Button && spec.defaultButton && spec.id != kNoId) {
            id = spec.id;
            break;
        }
    }
    // A default button the user cannot press cannot be pressed through Enter either.
    if (ControlBackend* button = dialog.m_window->Control(id);
        button && (!button->Visible() || !button->Enabled())) {
        return;
    }
    dialog.RunCommand(id);
}

void DialogEvents::Escape(Dialog& dialog) {
    if (!Receives(dialog)) return;
    EventGuard guard(dialog);
    dialog.RunCommand(kIdCancel);
}

void DialogEvents::CloseBox(Dialog& dialog) {
    if (!Receives(dialog)) return;
    EventGuard guard(dialog);
    dialog.RunCommand(kIdCancel);
}

void DialogEvents::Activation(Dialog& dialog, bool active, bool minimised) {
    // The program-change check comes first, so activation changes made by ShowWindow, Minimise,
    // Restore or BringToFront are not reported twice.
    if (dialog.m_programChange) return;
    if (!Receives(dialog)) return;
    EventGuard guard(dialog);
    dialog.ReportActivation(active, minimised);
}

std::size_t DialogEvents::RunPosted(Dialog& dialog) {
    if (!Receives(dialog)) return 0;
    EventGuard guard(dialog);
    // Only what is queued now: a flood of posts must not keep the other events waiting, and
    // each later post has a wake of its own.
    std::size_t ran = 0;
    // Nothing more runs once a task ends the dialog, and the loop also stops if RunOne reports
    // that nothing ran.
    for (std::size_t n = dialog.m_posts->Pending(); ran < n && Receives(dialog); ++ran) {
        if (!dialog.m_posts->RunOne()) break;
    }
    return ran;
}

std::size_t DialogEvents::PendingPosts(const Dialog& dialog) {
    // The queue length is answered even when the dialog no longer receives events.
    return dialog.m_posts->Pending();
}

}  // namespace platform::ui
