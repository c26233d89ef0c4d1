#pragma once
// What a toolkit implements for one dialog window. Dialog holds the semantics (which kinds
// have which state, when events are delivered, activation reports); a backend only keeps the
// state and reports the user's and the window system's doings through DialogEvents.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/geometry.h"

namespace platform::ui {

class ControlBackend {
  public:
    virtual ~ControlBackend() = default;
    virtual ControlKind Kind() const = 0;
    virtual void SetText(std::string_view text) = 0;
    virtual std::string Text() const = 0;
    virtual void SetChecked(bool checked) = 0;
    virtual bool Checked() const = 0;
    virtual void SetSelection(int index) = 0;  // -1: none; the index is in range
    virtual int Selection() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetRect(const Rect& rect) = 0;
    virtual Rect GetRect() const = 0;
    virtual void SetFont(const Font& font) = 0;
    virtual void SetRange(int low, int high) = 0;  // low <= high
    virtual std::pair<int, int> Range() const = 0;
    virtual void SetPosition(int position) = 0;  // inside the range
    virtual int Position() const = 0;
    virtual void Focus() = 0;
    virtual int ItemCount() const = 0;
};

class WindowBackend {
  public:
    // Destroys the window: its timers stop, and it reports nothing more.
    virtual ~WindowBackend() = default;

    virtual ControlBackend* Control(int id) = 0;

    virtual void SetCaption(std::string_view caption) = 0;
    virtual std::string Caption() const = 0;
    virtual void SetIcon(const ArgbImage& icon) = 0;
    virtual void Show(bool modal) = 0;
    virtual void Minimise() = 0;
    virtual void Restore() = 0;  // shows and activates
    virtual bool Minimised() const = 0;
    virtual void Activate() = 0;
    virtual void SetAlwaysOnTop(bool onTop) = 0;
    virtual void Move(Point topLeft) = 0;
    virtual void ResizeClient(Size size) = 0;
    virtual Rect FrameRect() const = 0;
    virtual Size ClientSize() const = 0;
    virtual Point ClientOrigin() const = 0;
    virtual void Invalidate(const Rect& rect) = 0;
    virtual void SetTimer(int id, int milliseconds) = 0;  // replaces an armed one
    virtual void KillTimer(int id) = 0;

    // Any thread, under the post queue's lock: make the loop call DialogEvents::RunPosted.
    virtual void WakeForPosts() = 0;
    // Runs until EndModal; returns its result (or the backend's own when it had to end the
    // run, which Dialog then takes as the result).
    virtual int RunModal() = 0;
    // Hides the window and makes a running RunModal return once the current event is done.
    virtual void EndModal(int result) = 0;

    virtual std::optional<std::filesystem::path> OpenFile(const OpenFileOptions& options) = 0;
    // Ends an open OpenFile as the user's cancel would, once the current event is done;
    // nothing when none is open.
    virtual void CloseFileDialog() = 0;
    virtual std::optional<ArgbImage> Grab() const = 0;
    virtual bool SaveImage(const std::filesystem::path& png) const = 0;
};

}  // namespace platform::ui
