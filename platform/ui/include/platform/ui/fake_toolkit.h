#pragma once
// The fake toolkit: windows kept in memory, driven by the test as a user and a window system
// would drive them, without Qt.
//
//   FakeToolkit toolkit;
//   CMyDialog dialog(toolkit);
//   toolkit.OnNextModal([&](FakeWindow& window) {
//       EXPECT_EQ(window.Text(1083), "2.0.0.70");
//       window.FireTimer(1000);            // timers fire by hand, never by themselves
//       window.Click(1013);                // as the user clicks: handler runs
//       toolkit.RunPosted();               // what other threads posted runs now
//       window.PressEscape();              // the close path
//   });
//   dialog.DoModal();                      // runs the script as its modal loop
//
// What tests may rely on:
// - A modal run takes the next script given to OnNextModal and runs it as its loop; a modal
//   run without a script, or whose script returns with the dialog still open, ends with
//   kModalFailed and is counted (UnscriptedModals, ModalsLeftOpen), so a dialog that opens an
//   unexpected modal dialog fails its test instead of hanging it. Scripts nest: a click in one
//   script that opens a nested modal dialog runs the next script before Click returns.
// - User actions do what a user can: they return false, and do nothing, on a window that has
//   gone, under an open modal dialog, or minimised (except the close box, which the task bar
//   offers), and on a control that is hidden, disabled, or of the wrong kind. Programs'
//   changes (Dialog::SetCheck and the like) never notify.
// - Nothing runs by itself: timers fire with FireTimer, posts run with RunPosted, paints with
//   Paint. A window whose dialog has ended stays readable with its last state.
// - Activation follows the window system's rules: a window shown not minimised becomes the
//   active one, a modal dialog takes the activation from its parent and gives it back when it
//   ends.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/recording_painter.h"
#include "platform/ui/toolkit.h"

namespace platform::ui {

class FakeControl;
class FakeToolkit;

// The button face the fake reports, so that draw lists are exact.
inline constexpr Colour kFakeButtonFace{0xFFF0F0F0};

// The frame a window manager puts around a window, in pixels on each side.
struct FakeFrame {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class FakeWindow {
  public:
    FakeWindow(FakeToolkit& toolkit, Dialog& dialog, const DialogTemplate& layout,
               FakeWindow* parent);
    ~FakeWindow();
    FakeWindow(const FakeWindow&) = delete;
    FakeWindow& operator=(const FakeWindow&) = delete;

    Dialog& Owner() const { return m_dialog; }
    // False once the dialog's window has gone.
    bool Open() const { return m_open; }
    bool Shown() const { return m_shown; }
    bool Modal() const { return m_modal; }
    FakeWindow* Parent() const { return m_parent; }

    // --- State, as the user sees it (empty values for an id the window lacks)
    bool Has(int id) const;
    ControlKind KindOf(int id) const;
    std::string Text(int id) const;
    bool Checked(int id) const;
    int Selection(int id) const;
    std::vector<std::string> Items(int id) const;
    bool Visible(int id) const;
    bool Enabled(int id) const;
    Rect ControlRect(int id) const;
    std::optional<Font> FontOf(int id) const;
    int Position(int id) const;
    std::pair<int, int> Range(int id) const;
    // The control that has the focus, kNoId when none.
    int Focused() const { return m_focused; }

    std::string Caption() const { return m_caption; }
    const ArgbImage& Icon() const { return m_icon; }
    bool Minimised() const { return m_minimised; }
    bool Active() const { return m_active; }
    bool AlwaysOnTop() const { return m_alwaysOnTop; }
    // The window's top-left on the screen, its frame included. The fake has no frame until a
    // test gives it one, as a window manager frames a window once it is mapped.
    Point ScreenPosition() const { return m_position; }
    void SetFrame(FakeFrame frame) { m_frame = frame; }
    Size ClientSize() const { return m_clientSize; }

    // --- Timers
    bool TimerArmed(int id) const { return m_timers.count(id) != 0; }
    // The period of an armed timer; 0 when it is not armed.
    int TimerPeriod(int id) const;
    // How often the timer was armed since the window was made (re-arms included).
    int TimerArmings(int id) const;
    std::vector<int> ArmedTimers() const;
    // OnTimer(id) as the window system delivers it; false (nothing runs) when not armed.
    bool FireTimer(int id);

    // --- Painting
    // The rectangles asked to be repainted since the last ClearInvalidated.
    const std::vector<Rect>& Invalidated() const { return m_invalidated; }
    void ClearInvalidated() { m_invalidated.clear(); }
    // Runs OnPaint into a recording painter and returns what it drew.
    std::vector<DrawOp> Paint();

    // --- Posts
    std::size_t PendingPosts() const;
    // Runs this window's posted tasks until none is left (tasks may post more).
    std::size_t RunPosted();

    // --- The user
    bool Click(int id);                        // a button, or a check box (toggles first)
    bool Choose(int id, int index);            // an entry of a drop-down list
    bool Type(int id, std::string_view text);  // replaces an edit's text, as typed
    bool Spin(int id, int delta);              // +1 up or right, -1 down or left
    bool PressEnter();
    bool PressEscape();
    bool ClickCloseBox();
    bool MouseDown(Point point);
    bool MouseMove(Point point);
    bool MouseUp(Point point);
    bool UserActivate();    // clicks into the window
    bool UserDeactivate();  // clicks into another program
    bool UserMinimise();
    bool UserRestore();

  private:
    friend class FakeWindowBackend;
    friend class FakeControl;

    bool Usable() const;
    void SetMinimised(bool minimised);
    FakeControl* UsableControl(int id) const;
    FakeControl* Find(int id) const;
    void SetActive(bool active, bool report);
    void ReportActivation();

    FakeToolkit& m_toolkit;
    Dialog& m_dialog;
    FakeWindow* m_parent;
    std::vector<std::unique_ptr<FakeControl>> m_controls;
    std::map<int, FakeControl*> m_byId;
    std::string m_caption;
    ArgbImage m_icon;
    bool m_open = true;
    bool m_shown = false;
    bool m_modal = false;
    bool m_ended = false;
    int m_blockingModals = 0;
    bool m_minimised = false;
    bool m_active = false;
    bool m_alwaysOnTop = false;
    Point m_position;
    Size m_clientSize;
    FakeFrame m_frame;
    int m_focused = kNoId;
    bool m_pressed = false;
    std::map<int, int> m_timers;  // id -> period
    std::map<int, int> m_armings;
    std::vector<Rect> m_invalidated;
};

class FakeToolkit final : public Toolkit {
  public:
    using Script = std::function<void(FakeWindow&)>;

    FakeToolkit();
    ~FakeToolkit() override;

    Colour ButtonFaceColour() const override { return kFakeButtonFace; }

    // Every window made so far, oldest first; those that have gone stay readable.
    const std::vector<std::unique_ptr<FakeWindow>>& Windows() const { return m_windows; }
    // The newest window of the dialog, or null.
    FakeWindow* Find(const Dialog& dialog) const;
    // The newest window whose caption is `caption`, or null.
    FakeWindow* FindByCaption(std::string_view caption) const;

    // The loop of the next modal run (in the order modal runs start).
    void OnNextModal(Script script);
    std::size_t ScriptsLeft() const { return m_scripts.size(); }
    std::size_t UnscriptedModals() const { return m_unscripted; }
    std::size_t ModalsLeftOpen() const { return m_leftOpen; }

    // Runs the posted tasks of every open window until none is left. Returns how many ran.
    std::size_t RunPosted();

    // The answer of the next open-file dialog (nothing: the user cancels; the default when
    // none is given). Every request is kept.
    void AnswerNextOpenFile(std::optional<std::filesystem::path> answer);
    const std::vector<OpenFileOptions>& OpenFileRequests() const { return m_fileRequests; }
    // What happens while the next open-file dialog is open, as a nested loop would deliver
    // it. A dialog closed meanwhile (Dialog::CloseFileDialog, or its window ending) answers
    // nothing, whatever answer was given.
    void WhileNextOpenFile(std::function<void()> whileOpen);
    std::size_t ClosedFileDialogs() const { return m_closedFileDialogs; }

  private:
    friend class FakeWindowBackend;

    std::unique_ptr<WindowBackend> CreateWindow(Dialog& dialog, const DialogTemplate& layout,
                                                WindowBackend* parent) override;

    std::vector<std::unique_ptr<FakeWindow>> m_windows;
    std::deque<Script> m_scripts;
    std::size_t m_unscripted = 0;
    std::size_t m_leftOpen = 0;
    std::deque<std::optional<std::filesystem::path>> m_fileAnswers;
    std::vector<OpenFileOptions> m_fileRequests;
    std::deque<std::function<void()>> m_fileScripts;
    std::size_t m_closedFileDialogs = 0;
};

}  // namespace platform::ui
