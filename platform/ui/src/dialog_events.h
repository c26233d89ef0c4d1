#pragma once
// How a backend hands the user's and the window system's doings to a dialog. Dialog decides
// what each means (which handler, whether it is delivered at all); backends only report.
#include "platform/ui/dialog.h"
#include "platform/ui/painter.h"

namespace platform::ui {

class DialogEvents {
  public:
    // A user's click on a button, or on a check box that has toggled already.
    static void Clicked(Dialog& dialog, int id);
    // A user's choice in a drop-down list, whose selection is already the chosen entry.
    static void Selected(Dialog& dialog, int id);
    // A user's press on an up-down's arrow: +1 up (or right), -1 down (or left).
    static void Spin(Dialog& dialog, int id, int delta);
    static void Timer(Dialog& dialog, int id);
    static void Paint(Dialog& dialog, Painter& painter);
    static void MouseDown(Dialog& dialog, Point point);
    static void MouseUp(Dialog& dialog, Point point);
    static void MouseMove(Dialog& dialog, Point point);
    static void Enter(Dialog& dialog);
    static void Escape(Dialog& dialog);
    static void CloseBox(Dialog& dialog);
    // The window's state as it is now; reported to the dialog only when it differs from the
    // last report, and not while the program's own change is being made.
    static void Activation(Dialog& dialog, bool active, bool minimised);
    // Runs the tasks posted to the dialog that are queued now; returns how many ran.
    static std::size_t RunPosted(Dialog& dialog);
    static std::size_t PendingPosts(const Dialog& dialog);
};

}  // namespace platform::ui
