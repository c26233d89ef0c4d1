#pragma once
// The angle-speed dialog (template 135): the operator's speed correction in percent for each
// 5-degree band of the vertical launch angle, the 18 values of "vangle_adj.ini" in the working
// directory. It shows the file's values (a missing file or key as "0") and OK stores every
// field as typed, all in one rewrite of the file; the close box and Escape store nothing.
// A value the settings file cannot hold (a line break) stores nothing: the dialog stays open
// and names the field.
#include "platform/ui/dialog.h"

namespace dlg135 {

// The edit of band k (angle order, "1~" first) is kFirstEdit + k.
inline constexpr int kFirstEdit = 1114;
// Why OK stored nothing.
inline constexpr int kMessage = 1132;

}  // namespace dlg135

class CAngleSpeed : public platform::ui::Dialog {
  public:
    CAngleSpeed(platform::ui::Toolkit& toolkit, platform::ui::Dialog* parent);

  protected:
    void OnInitDialog() override;
    void OnOK() override;
};

// Template 135: two columns of nine bands, the bands starting at 1, 11, ..., 81 on the left
// and at 6, 16, ..., 86 on the right, and the one button "확인".
platform::ui::DialogTemplate AngleSpeedTemplate();
