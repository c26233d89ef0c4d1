#pragma once
// A dialog: a window made from a template, whose controls are addressed by id, with timers by
// id, a thread-safe post to its UI thread, modal runs that nest, and notifications only for
// what the user does. Derive from it, declare the template, register the handlers of its
// controls in the constructor, and override the window events it needs (usage: README.md
// beside this folder).
//
// What callers may rely on:
// - Threads. Everything here runs on the UI thread (the toolkit's) except Post,
//   PostAppMessage and PostClose, which any thread may call. A UI-thread operation called on
//   another thread does nothing (getters give their empty value) and is counted and logged.
// - The window exists from the start of DoModal or Create until the dialog has ended. Before
//   and after, control and window operations do nothing and getters give their empty value
//   (empty text, unchecked, no selection, an empty rectangle); so do operations on an id the
//   template lacks, or on a control whose kind has no such state (both counted and logged).
// - Notifications come only from the user: a click on a button or check box (the check box
//   has toggled already), a choice in a drop-down list (also of the entry already chosen), a
//   step of an up-down. SetText, SetCheck, SetSelection and SetPosition notify nothing.
// - One close path. The close box, Escape and PostClose call OnCancel; Enter does what a click
//   on the template's default button does (OnOK when none is marked); buttons kIdOk and
//   kIdCancel call OnOK and OnCancel. The defaults end the dialog with kIdOk and kIdCancel;
//   a dialog that must stop things first overrides them, and ends with EndDialog.
// - Once EndDialog is called the dialog gets no further events; its window goes when the
//   handler that called it has returned: timers stop, the endpoint is unregistered and posts
//   not yet run are dropped.
// - Events are never nested into a handler by the layer, except through what the handler
//   itself calls: a modal run (its loop delivers timers, posts, app messages and the other
//   windows' events, as the window system's does), and Minimise, Restore and BringToFront,
//   which report their activation change before they return.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/geometry.h"
#include "platform/ui/painter.h"
#include "platform/ui/toolkit.h"

namespace platform::winmsg {
class Window;
}

namespace platform::ui {

class PostQueue;
class WindowBackend;

// DoModal's result when the window could not be made or run.
inline constexpr int kModalFailed = -1;

struct FileFilter {
    std::string label;                  // "GolfClient (*.exe)"
    std::vector<std::string> patterns;  // {"*.exe"}
};

struct OpenFileOptions {
    std::string title;
    std::string initialName;  // the name first shown in the name field
    std::vector<FileFilter> filters;
    std::string defaultExtension;  // without the dot; added to a typed name that has none
    std::filesystem::path initialFolder;
    bool mustExist = true;  // only an existing file can be chosen
};

class Dialog {
  public:
    // `parent` (optional) must outlive this dialog's window; a modal run over a parent blocks
    // the user's input to the parent until it ends.
    Dialog(Toolkit& toolkit, DialogTemplate layout, Dialog* parent = nullptr);
    // Takes the window down if it still exists, without OnCancel.
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // --- Running

    // Makes the window, runs OnInitDialog, shows the window (minimised when OnInitDialog
    // minimised it) and returns the result given to EndDialog once the dialog has ended.
    // kModalFailed when the window already exists or cannot be made.
    int DoModal();
    // The same without the modal run: returns once the window is shown (false when it could
    // not be made, or ended in OnInitDialog). Tests drive such a dialog event by event.
    bool Create();
    // Ends the dialog with `result`; see above for when the window goes.
    void EndDialog(int result);
    // What the close box does (OnCancel), now: for a caller that must end this dialog, the way
    // the dialog itself ends, before it goes on (a window closing its open child first).
    void Close();
    bool HasWindow() const;
    bool Ended() const { return m_ended; }
    int Result() const { return m_result; }

    // --- Handlers of the user's actions, by control id (the dialog's message map). A later
    // registration for an id replaces the earlier one.

    void OnClicked(int id, std::function<void()> handler);
    void OnSelected(int id, std::function<void()> handler);
    // A step of an up-down: the position before it and the step (+1 or -1). Return true to
    // let the position move. A step that would leave the range is not offered.
    void OnSpin(int id, std::function<bool(int position, int delta)> handler);

    // --- Controls

    // Caption of labels, frames, buttons and check boxes; the text of edits. A drop-down
    // list's text is its chosen entry (set: nothing).
    void SetText(int id, std::string_view text);
    std::string Text(int id) const;
    void SetCheck(int id, bool checked);
    bool IsChecked(int id) const;
    // A drop-down list's chosen entry; -1 (or any index outside the list) chooses none.
    void SetSelection(int id, int index);
    int Selection(int id) const;  // -1 when none
    void ShowControl(int id, bool show);
    bool IsControlVisible(int id) const;
    void EnableControl(int id, bool enable);
    bool IsControlEnabled(int id) const;
    // In client coordinates.
    void MoveControl(int id, const Rect& rect);
    Rect ControlRect(int id) const;
    void SetControlFont(int id, const Font& font);
    // An up-down's range (either order; low is kept below high) and position, which is kept
    // inside the range.
    void SetRange(int id, int low, int high);
    void SetPosition(int id, int position);
    int Position(int id) const;
    void SetFocus(int id);

    // --- The window

    void SetCaption(std::string_view caption);
    std::string Caption() const;
    void SetIcon(const ArgbImage& icon);
    const ArgbImage& Icon() const { return m_icon; }
    // Minimising deactivates the window; restoring shows and activates it. Each change of the
    // minimised state, the program's or the window system's, asks for the whole client area
    // to be painted again, so that nothing painted in the other state stays on the screen.
    void Minimise();
    void Restore();
    bool IsMinimised() const;
    // Raises and activates the window (it stays minimised when it is).
    void BringToFront();
    void SetAlwaysOnTop(bool onTop);
    // The window's top-left corner on the screen, frame included.
    void MoveWindow(Point topLeft);
    void ResizeClient(Size size);
    // The window on the screen, frame included.
    Rect WindowRect() const;
    // {0, 0, width, height} of the client area.
    Rect ClientRect() const;
    // Where the client area's top-left corner is on the screen.
    Point ClientOrigin() const;
    // Asks for OnPaint soon, from the loop: requests merge, and painting never happens inside
    // the call.
    void Invalidate(const Rect& rect);
    void Invalidate();
    Colour ButtonFaceColour() const { return m_toolkit.ButtonFaceColour(); }
    // The client area as shown, controls included; nothing on a toolkit without pixels (the
    // fake) or without a window. SaveClientImage writes it as a PNG file.
    std::optional<ArgbImage> GrabClient() const;
    bool SaveClientImage(const std::filesystem::path& png) const;

    // --- Timers: OnTimer(id) every `milliseconds` until killed. Arming an armed id replaces
    // it (the period starts again).

    void SetTimer(int id, int milliseconds);
    void KillTimer(int id);

    // --- Any thread. Tasks run on the UI thread in the order they were posted, one at a time,
    // between events; the call never waits for them. False (and the task dropped) when the
    // window does not exist or has ended. The dialog object must outlive the threads that post.

    bool Post(std::function<void()> task);
    // OnAppMessage(message, wParam, lParam) as a posted task.
    bool PostAppMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    // What the close box does, as a posted task.
    bool PostClose();

    // Registers a window endpoint under `title` (platform/winmsg) whose messages, posted or
    // sent from any process of the user, reach OnAppMessage on the UI thread in the order of
    // the dialog's posts; a send is answered with OnAppMessage's result. Call once the window
    // exists (from OnInitDialog); it is unregistered when the window goes.
    bool RegisterEndpoint(std::string_view title, std::error_code& error);

    // --- Common dialogs

    // Modal over this dialog; the chosen file, or nothing when the user cancelled, the dialog
    // was closed, or this dialog ended meanwhile.
    std::optional<std::filesystem::path> OpenFileDialog(const OpenFileOptions& options);
    // Ends this dialog's open file dialog as a cancel, once the current event is done; nothing
    // when none is open. A dialog that ends ends its open file dialog too.
    void CloseFileDialog();

    Toolkit& GetToolkit() const { return m_toolkit; }
    Dialog* Parent() const { return m_parent; }
    const DialogTemplate& Template() const { return m_template; }

  protected:
    // --- Window events (UI thread)

    // The window exists, hidden, with every control; runs before it is first shown.
    virtual void OnInitDialog() {}
    virtual void OnOK() { EndDialog(kIdOk); }
    virtual void OnCancel() { EndDialog(kIdCancel); }
    virtual void OnTimer(int id);
    // The whole client area, drawn into a buffer that is shown at once when this returns, so
    // nothing flickers; nothing is erased before. The default fills it with the button face.
    virtual void OnPaint(Painter& painter);
    // The left button in the client area outside the controls; moves arrive with or without a
    // button held, and a release after a press arrives wherever the pointer then is.
    virtual void OnLButtonDown(Point point);
    virtual void OnLButtonUp(Point point);
    virtual void OnMouseMove(Point point);
    // Whenever the pair (active, minimised) changes: by the user, the window system (a modal
    // dialog over this one takes the activation) or the program.
    virtual void OnActivate(bool active, bool minimised);
    // Posted app messages and those of the endpoint; the result answers a send.
    virtual std::int64_t OnAppMessage(std::uint32_t message, std::uint64_t wParam,
                                      std::int64_t lParam);
    // Any thread, the poster's: an app message is about to be queued for OnAppMessage (by
    // PostAppMessage or the endpoint), so that a handler can tell that a newer one waits. It
    // must not touch the window. The default does nothing.
    virtual void OnAppMessageQueued(std::uint32_t message, std::uint64_t wParam,
                                    std::int64_t lParam);

  private:
    friend class DialogEvents;
    friend class EventGuard;

    bool OnUi(const char* operation) const;
    // The control backend of `id`, or null (counted and logged) when the window, the id or the
    // kind does not fit.
    class ControlBackend* Control(int id, const char* operation, int kindMask) const;
    bool OpenWindow();
    void CloseWindow();
    void ShowWindow(bool modal);
    void ReportActivation(bool active, bool minimised);
    void RunCommand(int id);

    Toolkit& m_toolkit;
    DialogTemplate m_template;
    Dialog* m_parent;
    std::unique_ptr<WindowBackend> m_window;
    std::unique_ptr<PostQueue> m_posts;
    std::unique_ptr<winmsg::Window> m_endpoint;
    std::map<int, std::function<void()>> m_clicked;
    std::map<int, std::function<void()>> m_selected;
    std::map<int, std::function<bool(int, int)>> m_spin;
    ArgbImage m_icon;
    bool m_modal = false;
    bool m_ended = false;
    int m_result = 0;
    int m_eventDepth = 0;
    bool m_programChange = false;
    bool m_reportedActive = false;
    bool m_reportedMinimised = false;
};

}  // namespace platform::ui
