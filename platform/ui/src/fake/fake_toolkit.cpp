/*
 * A test double for the window toolkit. FakeToolkit creates one FakeWindow per dialog and keeps it
 * for the test to find by dialog or by caption. It gives the dialog a FakeWindowBackend that
 * writes straight into that window's fields, and FakeControl holds each control's state, starting
 * from its spec. The test plays the user through FakeWindow's methods: each checks that the window
 * and control would take the input, changes control state as the window system would, then reports
 * to the dialog through DialogEvents. Modal runs and open-file dialogs play out the scripts and
 * answers the test queued on the toolkit beforehand, one per run, oldest first.
 */
#include "platform/ui/fake_toolkit.h"

#include <algorithm>
#include <cctype>

#include "../dialog_events.h"
#include "../window_backend.h"
#include "platform/debug_log.h"

namespace platform::ui {

// --- Controls

class FakeControl final : public ControlBackend {
  public:
    // `focused` is the owning window's m_focused, shared by all its controls, so Focus records
    // this control's id there; the window owns the controls, so the reference outlives them.
    FakeControl(const ControlSpec& spec, int& focused)
        : m_spec(spec), m_text(spec.text), m_rect(spec.rect), m_focused(focused) {}

    const ControlSpec& Spec() const { return m_spec; }

    ControlKind Kind() const override { return m_spec.kind; }
    void SetText(std::string_view text) override { m_text = std::string(text); }
    // A drop-down list's text is the item at its selection, not what SetText stored; with the
    // initial selection of -1 or any index outside the items, it is empty.
    std::string Text() const override {
        if (m_spec.kind != ControlKind::DropDownList) return m_text;
        return m_selection >= 0 && m_selection < ItemCount()
                   ? m_spec.items[static_cast<std::size_t>(m_selection)]
                   : std::string();
    }
    void SetChecked(bool checked) override { m_checked = checked; }
    bool Checked() const override { return m_checked; }
    void SetSelection(int index) override { m_selection = index; }
    int Selection() const override { return m_selection; }
    void SetVisible(bool visible) override { m_visible = visible; }
    bool Visible() const override { return m_visible; }
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    bool Enabled() const override { return m_enabled; }
    void SetRect(const Rect& rect) override { m_rect = rect; }
    Rect GetRect() const override { return m_rect; }
    void SetFont(const Font& font) override { m_font = font; }
    void SetRange(int low, int high) override { m_range = {low, high}; }
    std::pair<int, int> Range() const override { return m_range; }
    void SetPosition(int position) override { m_position = position; }
    int Position() const override { return m_position; }
    void Focus() override { m_focused = m_spec.id; }
    // The items come from the spec and never change, so Choose's range check is against the
    // layout's list.
    int ItemCount() const override { return static_cast<int>(m_spec.items.size()); }

    std::optional<Font> GetFont() const { return m_font; }

  private:
    ControlSpec m_spec;
    std::string m_text;
    bool m_checked = false;
    // -1 means nothing is selected until the program or the user picks an entry.
    int m_selection = -1;
    bool m_visible = true;
    bool m_enabled = true;
    Rect m_rect;
    std::optional<Font> m_font;
    // An up-down's range until the program sets one.
    std::pair<int, int> m_range{0, 100};
    int m_position = 0;
    int& m_focused;
};

// --- The dialog's handle on its window

class FakeWindowBackend final : public WindowBackend {
  public:
    // The window lives on in the toolkit after this backend is gone, so a test can still inspect
    // it once the dialog has closed.
    explicit FakeWindowBackend(FakeWindow& window) : m_window(window) {}
    FakeWindow& Window() const { return m_window; }

    // Destroying the backend closes the window: with m_open false, every user action, FireTimer,
    // Paint and RunPosted refuse it or do nothing.
    ~FakeWindowBackend() override {
        m_window.m_open = false;
        m_window.m_shown = false;
        m_window.m_active = false;
        m_window.m_timers.clear();
        // The parent takes the input and the activation back once its modal dialog has gone.
        if (m_window.m_modal && m_window.m_parent && m_window.m_parent->m_open) {
            FakeWindow& parent = *m_window.m_parent;
            --parent.m_blockingModals;
            if (parent.m_blockingModals == 0 && !parent.m_minimised) parent.SetActive(true, true);
        }
    }

    ControlBackend* Control(int id) override { return m_window.Find(id); }

    void SetCaption(std::string_view caption) override { m_window.m_caption = caption; }
    std::string Caption() const override { return m_window.m_caption; }
    void SetIcon(const ArgbImage& icon) override { m_window.m_icon = icon; }

    // A modal show blocks the parent's input and reports its deactivation. The window's own
    // activation is set without a report, because the program made this change itself.
    void Show(bool modal) override {
        m_window.m_shown = true;
        m_window.m_modal = modal;
        if (modal && m_window.m_parent && m_window.m_parent->m_open) {
            FakeWindow& parent = *m_window.m_parent;
            ++parent.m_blockingModals;
            parent.SetActive(false, true);
        }
        m_window.m_active = !m_window.m_minimised;
    }
    // Program-made, so unlike UserMinimise nothing is reported to the dialog; SetMinimised still
    // records the repaint.
    void Minimise() override {
        m_window.SetMinimised(true);
        m_window.m_active = false;
    }
    // Also program-made and unreported; it shows the window even if it was hidden.
    void Restore() override {
        m_window.SetMinimised(false);
        m_window.m_shown = true;
        m_window.m_active = true;
    }
    bool Minimised() const override { return m_window.m_minimised; }
    void Activate() override { m_window.m_active = true; }
    void SetAlwaysOnTop(bool onTop) override { m_window.m_alwaysOnTop = onTop; }
    void Move(Point topLeft) override { m_window.m_position = topLeft; }
    void ResizeClient(Size size) override { m_window.m_clientSize = size; }
    // The client size grown by the frame borders. For example, a 200x100 client with frame left 3,
    // right 3, top 25, bottom 3 gives a 206x128 frame at the window's position.
    Rect FrameRect() const override {
        const FakeFrame& f = m_window.m_frame;
        return {m_window.m_position.x, m_window.m_position.y,
                m_window.m_clientSize.width + f.left + f.right,
                m_window.m_clientSize.height + f.top + f.bottom};
    }
    Size ClientSize() const override { return m_window.m_clientSize; }
    // With the window at (10, 20) and that frame, the client origin is (13, 45).
    Point ClientOrigin() const override {
        return {m_window.m_position.x + m_window.m_frame.left,
                m_window.m_position.y + m_window.m_frame.top};
    }
    // Invalidated rects only accumulate here, for the test to read; nothing repaints.
    void Invalidate(const Rect& rect) override { m_window.m_invalidated.push_back(rect); }
    // Re-arming replaces the period and adds to the count, which KillTimer leaves alone. Arming id
    // 1 twice and then killing it gives TimerPeriod 0 and TimerArmings 2.
    void SetTimer(int id, int milliseconds) override {
        m_window.m_timers[id] = milliseconds;
        ++m_window.m_armings[id];
    }
    void KillTimer(int id) override { m_window.m_timers.erase(id); }

    // Nothing to wake: posted tasks run only when the test calls RunPosted.
    void WakeForPosts() override {}

    // Runs the oldest queued script synchronously on this window. The script plays the user and
    // must end the dialog through EndModal for its result to be returned. A missing script or a
    // window left open is counted on the toolkit and returns kModalFailed.
    int RunModal() override {
        FakeToolkit& toolkit = m_window.m_toolkit;
        if (toolkit.m_scripts.empty()) {
            ++toolkit.m_unscripted;
            debug_log::Printf("-> fake ui: modal run of \"%s\" without a script <-\n",
                              m_window.m_caption.c_str());
            return kModalFailed;
        }
        FakeToolkit::Script script = std::move(toolkit.m_scripts.front());
        toolkit.m_scripts.pop_front();
        script(m_window);
        if (!m_window.m_ended) {
            ++toolkit.m_leftOpen;
            debug_log::Printf("-> fake ui: the script of \"%s\" left it open <-\n",
                              m_window.m_caption.c_str());
            return kModalFailed;
        }
        return m_result;
    }
    // An ended window is hidden and no longer Usable, so a script's later user actions on it are
    // refused.
    void EndModal(int result) override {
        m_result = result;
        m_window.m_ended = true;
        m_window.m_shown = false;
    }

    // Every request is recorded. The answer and the while-open script come from separate queues,
    // each taken only if one is queued, so either may be used without the other. If the script
    // closes the dialog, the queued answer is still used up but nullopt is returned; with no
    // answer queued, nullopt as well.
    std::optional<std::filesystem::path> OpenFile(const OpenFileOptions& options) override {
        FakeToolkit& toolkit = m_window.m_toolkit;
        toolkit.m_fileRequests.push_back(options);
        std::optional<std::filesystem::path> answer;
        if (!toolkit.m_fileAnswers.empty()) {
            answer = std::move(toolkit.m_fileAnswers.front());
            toolkit.m_fileAnswers.pop_front();
        }
        if (!toolkit.m_fileScripts.empty()) {
            const std::function<void()> whileOpen = std::move(toolkit.m_fileScripts.front());
            toolkit.m_fileScripts.pop_front();
            m_fileDialogOpen = true;
            m_fileDialogClosed = false;
            if (whileOpen) whileOpen();
            m_fileDialogOpen = false;
            if (m_fileDialogClosed) return std::nullopt;
        }
        return answer;
    }
    // Counts only while a while-open script runs inside OpenFile, and only once per dialog; calls
    // at any other time do nothing.
    void CloseFileDialog() override {
        if (!m_fileDialogOpen || m_fileDialogClosed) return;
        m_fileDialogClosed = true;
        ++m_window.m_toolkit.m_closedFileDialogs;
    }
    // The fake has no pixels, so grabbing and saving always fail.
    std::optional<ArgbImage> Grab() const override { return std::nullopt; }
    bool SaveImage(const std::filesystem::path&) const override { return false; }

  private:
    FakeWindow& m_window;
    int m_result = 0;
    bool m_fileDialogOpen = false;
    bool m_fileDialogClosed = false;
};

// --- The window as the test sees it

FakeWindow::FakeWindow(FakeToolkit& toolkit, Dialog& dialog, const DialogTemplate& layout,
                       FakeWindow* parent)
    : m_toolkit(toolkit),
      m_dialog(dialog),
      m_parent(parent),
      m_caption(layout.caption),
      m_alwaysOnTop(layout.alwaysOnTop),
      m_clientSize(layout.clientSize) {
    // One control per spec, in layout order. Controls with kNoId cannot be found by id, but they
    // stay in m_controls, so they still take part in mouse hit testing.
    for (const ControlSpec& spec : layout.controls) {
        m_controls.push_back(std::make_unique<FakeControl>(spec, m_focused));
        if (spec.id != kNoId) m_byId.emplace(spec.id, m_controls.back().get());
    }
}

FakeWindow::~FakeWindow() = default;

// An unknown id gives nullptr here, and each accessor below then returns a neutral value: empty
// text, false, -1 or 0.
FakeControl* FakeWindow::Find(int id) const {
    auto found = m_byId.find(id);
    return found == m_byId.end() ? nullptr : found->second;
}

bool FakeWindow::Has(int id) const {
    return Find(id) != nullptr;
}

// An unknown id reports StaticText, so use Has to tell an absent control from a label.
ControlKind FakeWindow::KindOf(int id) const {
    auto* control = Find(id);
    return control ? control->Kind() : ControlKind::StaticText;
}

std::string FakeWindow::Text(int id) const {
    auto* control = Find(id);
    return control ? control->Text() : std::string();
}

bool FakeWindow::Checked(int id) const {
    auto* control = Find(id);
    return control && control->Checked();
}

int FakeWindow::Selection(int id) const {
    auto* control = Find(id);
    return control ? control->Selection() : -1;
}

std::vector<std::string> FakeWindow::Items(int id) const {
    auto* control = Find(id);
    return control ? control->Spec().items : std::vector<std::string>{};
}

bool FakeWindow::Visible(int id) const {
    auto* control = Find(id);
    return control && control->Visible();
}

bool FakeWindow::Enabled(int id) const {
    auto* control = Find(id);
    return control && control->Enabled();
}

Rect FakeWindow::ControlRect(int id) const {
    auto* control = Find(id);
    return control ? control->GetRect() : Rect{};
}

std::optional<Font> FakeWindow::FontOf(int id) const {
    auto* control = Find(id);
    return control ? control->GetFont() : std::nullopt;
}

int FakeWindow::Position(int id) const {
    auto* control = Find(id);
    return control ? control->Position() : 0;
}

// An unknown id gives {0, 0}, not the {0, 100} a control starts with.
std::pair<int, int> FakeWindow::Range(int id) const {
    auto* control = Find(id);
    return control ? control->Range() : std::pair<int, int>{0, 0};
}

int FakeWindow::TimerPeriod(int id) const {
    auto found = m_timers.find(id);
    return found == m_timers.end() ? 0 : found->second;
}

int FakeWindow::TimerArmings(int id) const {
    auto found = m_armings.find(id);
    return found == m_armings.end() ? 0 : found->second;
}

std::vector<int> FakeWindow::ArmedTimers() const {
    std::vector<int> ids;
    for (const auto& [id, period] : m_timers) ids.push_back(id);
    return ids;
}

// Only open and armed are checked, so a timer fires even while the window is hidden, minimised or
// blocked by a modal.
bool FakeWindow::FireTimer(int id) {
    if (!m_open || !TimerArmed(id)) return false;
    DialogEvents::Timer(m_dialog, id);
    return true;
}

// The dialog's drawing is recorded, not rendered; a closed window yields no operations.
std::vector<DrawOp> FakeWindow::Paint() {
    RecordingPainter painter;
    if (m_open) DialogEvents::Paint(m_dialog, painter);
    return painter.Ops();
}

std::size_t FakeWindow::PendingPosts() const {
    return m_open ? DialogEvents::PendingPosts(m_dialog) : 0;
}

// Tasks may post more tasks, so it keeps running while any are pending. It stops as soon as a
// round runs none, so a count that never falls cannot make it spin.
std::size_t FakeWindow::RunPosted() {
    std::size_t ran = 0;
    while (m_open && PendingPosts() > 0) {
        const std::size_t now = DialogEvents::RunPosted(m_dialog);
        if (now == 0) break;
        ran += now;
    }
    return ran;
}

// --- The user

bool FakeWindow::Usable() const {
    // For example, a parent under an open modal, or any window whose modal run has ended, takes no
    // user input.
    return m_open && m_shown && !m_ended && m_blockingModals == 0 && !m_minimised;
}

// Hidden or disabled controls refuse input, as they would on screen.
FakeControl* FakeWindow::UsableControl(int id) const {
    if (!Usable()) return nullptr;
    FakeControl* control = Find(id);
    return control && control->Visible() && control->Enabled() ? control : nullptr;
}

// A check box is toggled before the dialog hears the click, as the header promises. Kinds other
// than buttons and check boxes refuse clicks; focus moves to the clicked control.
bool FakeWindow::Click(int id) {
    FakeControl* control = UsableControl(id);
    if (!control) return false;
    if (control->Kind() == ControlKind::CheckBox) {
        control->SetChecked(!control->Checked());
    } else if (control->Kind() != ControlKind::Button) {
        return false;
    }
    m_focused = id;
    DialogEvents::Clicked(m_dialog, id);
    return true;
}

// The selection is set before the dialog hears of it; an index outside the items is refused with
// nothing changed.
bool FakeWindow::Choose(int id, int index) {
    FakeControl* control = UsableControl(id);
    if (!control || control->Kind() != ControlKind::DropDownList) return false;
    if (index < 0 || index >= control->ItemCount()) return false;
    m_focused = id;
    control->SetSelection(index);
    DialogEvents::Selected(m_dialog, id);
    return true;
}

// The typed text replaces the field's whole content, and nothing is reported to the dialog. In a
// DigitsEdit, "a1-2" becomes "12", and focus moves even when nothing typed survives.
bool FakeWindow::Type(int id, std::string_view text) {
    FakeControl* control = UsableControl(id);
    if (!control) return false;
    std::string typed;
    switch (control->Kind()) {
        case ControlKind::Edit:
        case ControlKind::PasswordEdit:
            typed = std::string(text);
            break;
        case ControlKind::DigitsEdit:
            // The field refuses every other key.
            std::copy_if(text.begin(), text.end(), std::back_inserter(typed),
                         [](char c) { return c >= '0' && c <= '9'; });
            break;
        default:
            return false;
    }
    m_focused = id;
    control->SetText(typed);
    return true;
}

// The position is left unchanged: the dialog decides what a press means. Any delta other than ±1
// is refused.
bool FakeWindow::Spin(int id, int delta) {
    FakeControl* control = UsableControl(id);
    if (!control || control->Kind() != ControlKind::UpDown || (delta != 1 && delta != -1)) {
        return false;
    }
    DialogEvents::Spin(m_dialog, id, delta);
    return true;
}

bool FakeWindow::PressEnter() {
    if (!Usable()) return false;
    DialogEvents::Enter(m_dialog);
    return true;
}

bool FakeWindow::PressEscape() {
    if (!Usable()) return false;
    DialogEvents::Escape(m_dialog);
    return true;
}

// Unlike the other user actions, this one works while the window is minimised, but only if the
// dialog's template has a title bar.
bool FakeWindow::ClickCloseBox() {
    const DialogTemplate& layout = m_dialog.Template();
    if (!m_open || !m_shown || m_ended || m_blockingModals > 0 || !layout.titleBar) return false;
    DialogEvents::CloseBox(m_dialog);
    return true;
}

namespace {

// Half-open: a rect {0, 0, 10, 10} contains (9, 9) but not (10, 0).
bool Inside(const Rect& rect, Point point) {
    return point.x >= rect.x && point.x < rect.Right() && point.y >= rect.y &&
           point.y < rect.Bottom();
}

// Labels and frames let clicks through to the dialog; every other control takes its own.
bool TakesMouse(ControlKind kind) {
    return kind != ControlKind::StaticText && kind != ControlKind::GroupFrame;
}

}  // namespace

// Only presses on the client area that no visible mouse-taking control covers reach the dialog.
// Disabled controls still block the press; hidden ones do not. The press is remembered so its
// moves and release are captured.
bool FakeWindow::MouseDown(Point point) {
    if (!Usable() || !Inside({0, 0, m_clientSize.width, m_clientSize.height}, point)) {
        return false;
    }
    for (const auto& control : m_controls) {
        if (control->Visible() && TakesMouse(control->Kind()) && Inside(control->GetRect(), point))
            return false;
    }
    m_pressed = true;
    DialogEvents::MouseDown(m_dialog, point);
    return true;
}

// While a press is held, moves reach the dialog wherever they are, even outside the client area.
bool FakeWindow::MouseMove(Point point) {
    if (!Usable()) return false;
    if (!m_pressed) {
        // Without a press held, the window hears only of moves over its own client area.
        if (!Inside({0, 0, m_clientSize.width, m_clientSize.height}, point)) return false;
        for (const auto& control : m_controls) {
            if (control->Visible() && TakesMouse(control->Kind()) &&
                Inside(control->GetRect(), point))
                return false;
        }
    }
    DialogEvents::MouseMove(m_dialog, point);
    return true;
}

bool FakeWindow::MouseUp(Point point) {
    // The press holds the pointer: its release arrives wherever it happens.
    if (!Usable() || !m_pressed) return false;
    m_pressed = false;
    DialogEvents::MouseUp(m_dialog, point);
    return true;
}

// `report` decides whether the dialog hears of the change at all; DialogEvents then drops reports
// of an unchanged state.
void FakeWindow::SetActive(bool active, bool report) {
    m_active = active;
    if (report) ReportActivation();
}

void FakeWindow::ReportActivation() {
    DialogEvents::Activation(m_dialog, m_active, m_minimised);
}

// Refused while a modal blocks the window. A minimised window stays minimised, and that state is
// reported along with the activation.
bool FakeWindow::UserActivate() {
    if (!m_open || !m_shown || m_ended || m_blockingModals > 0) return false;
    SetActive(true, true);
    return true;
}

// Allowed even under a modal: the user can always move activation away.
bool FakeWindow::UserDeactivate() {
    if (!m_open || !m_shown || m_ended) return false;
    SetActive(false, true);
    return true;
}

void FakeWindow::SetMinimised(bool minimised) {
    // As the Qt window does: what was painted in the other state is painted over whole.
    if (minimised != m_minimised)
        m_invalidated.push_back({0, 0, m_clientSize.width, m_clientSize.height});
    m_minimised = minimised;
}

// Reports the deactivation together with the minimised state; a window that is already minimised
// is refused.
bool FakeWindow::UserMinimise() {
    if (!m_open || !m_shown || m_ended || m_minimised) return false;
    SetMinimised(true);
    SetActive(false, true);
    return true;
}

// The window becomes active again only if no modal still blocks it; the report tells the dialog
// either way.
bool FakeWindow::UserRestore() {
    if (!m_open || !m_shown || m_ended || !m_minimised) return false;
    SetMinimised(false);
    SetActive(m_blockingModals == 0, true);
    return true;
}

// --- The toolkit

FakeToolkit::FakeToolkit() = default;
FakeToolkit::~FakeToolkit() = default;

// Only a parent made by this toolkit is linked. Any other backend, or none, leaves the window
// without a parent, so its modal shows block nothing. Windows are never removed, so the backend's
// reference stays valid.
std::unique_ptr<WindowBackend> FakeToolkit::CreateWindow(Dialog& dialog,
                                                         const DialogTemplate& layout,
                                                         WindowBackend* parent) {
    auto* fakeParent = dynamic_cast<FakeWindowBackend*>(parent);
    FakeWindow* parentWindow = fakeParent ? &fakeParent->Window() : nullptr;
    m_windows.push_back(std::make_unique<FakeWindow>(*this, dialog, layout, parentWindow));
    return std::make_unique<FakeWindowBackend>(*m_windows.back());
}

// Searches newest first, so a dialog opened more than once finds its latest window.
FakeWindow* FakeToolkit::Find(const Dialog& dialog) const {
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        if (&(*it)->Owner() == &dialog) return it->get();
    }
    return nullptr;
}

// Newest first as well: the most recent window with that caption wins.
FakeWindow* FakeToolkit::FindByCaption(std::string_view caption) const {
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        if ((*it)->Caption() == caption) return it->get();
    }
    return nullptr;
}

// Scripts are shared by all windows and taken one per RunModal, oldest first.
void FakeToolkit::OnNextModal(Script script) {
    m_scripts.push_back(std::move(script));
}

// Keeps making rounds over every open window until a round runs nothing. The loop is indexed, so
// windows a task creates during a round are reached in that same round, and the vector's growth
// does not disturb the loop.
std::size_t FakeToolkit::RunPosted() {
    // Bounded, so that a task that always posts again fails its test instead of hanging it.
    constexpr std::size_t kLimit = 1'000'000;
    std::size_t ran = 0;
    for (bool any = true; any && ran < kLimit;) {
        any = false;
        for (std::size_t i = 0; i < m_windows.size(); ++i) {
            FakeWindow& window = *m_windows[i];
            if (window.Open() && window.PendingPosts() > 0) {
                const std::size_t now = DialogEvents::RunPosted(window.Owner());
                ran += now;
                any = any || now > 0;
            }
        }
    }
    return ran;
}

// Taken by OpenFile one per call, oldest first, independently of the while-open scripts.
void FakeToolkit::AnswerNextOpenFile(std::optional<std::filesystem::path> answer) {
    m_fileAnswers.push_back(std::move(answer));
}

// A null function is allowed: it marks the dialog open for no user actions at all.
void FakeToolkit::WhileNextOpenFile(std::function<void()> whileOpen) {
    m_fileScripts.push_back(std::move(whileOpen));
}

}  // namespace platform::ui
