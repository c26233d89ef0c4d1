#pragma once
// What a dialog is made of: its window and its controls, each addressed by an id.
//
// A dialog declares its template once, as a table: the caption, the client size and one row
// per control with its kind, id, text and place. The window is made from it each time the
// dialog runs. Positions and sizes are client pixels.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform::ui {

// Buttons with these ids end the dialog through Dialog::OnOK and Dialog::OnCancel.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
// Controls that are never addressed (most labels) share this id.
inline constexpr int kNoId = -1;

enum class ControlKind {
    StaticText,    // a label; its text is the caption
    GroupFrame,    // a frame with a caption around a group of controls, drawn under them
    Edit,          // one line of text the user may type
    ReadOnlyEdit,  // one line the user may read and select, not change
    DigitsEdit,    // one line that takes only the digits 0-9 from the keyboard
    PasswordEdit,  // one line whose characters are hidden
    Button,        // a push button; a user's click notifies
    CheckBox,      // a box the user's click toggles, then notifies
    DropDownList,  // a list to choose one entry from; the user's choice notifies
    UpDown,        // a pair of arrows that step a position within a range
};

struct ControlSpec {
    int id = kNoId;
    ControlKind kind = ControlKind::StaticText;
    // Caption of labels, frames, buttons and check boxes; first text of an edit.
    std::string text{};
    Rect rect{};
    // The entries of a drop-down list, in order (index 0 first).
    std::vector<std::string> items{};
    // Enter does what a click on this button does (on kIdOk when no button is marked).
    bool defaultButton = false;
    // An up-down whose arrows point left (down a step) and right (up a step).
    bool horizontal = false;
};

struct DialogTemplate {
    std::string caption{};
    Size clientSize{};
    std::vector<ControlSpec> controls{};
    // The font of the controls; the toolkit's own when none is given.
    std::optional<Font> font{};
    // A title bar with the caption and a close box; without one, a bare bordered window.
    bool titleBar = true;
    bool minimiseBox = false;
    // Stays above other windows (Dialog::SetAlwaysOnTop changes it while the window exists).
    bool alwaysOnTop = false;
};

}  // namespace platform::ui
