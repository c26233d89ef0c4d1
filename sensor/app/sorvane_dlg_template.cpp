// Template 102 in client pixels. The groups the start-up moves up are held here lower by that
// amount, so that they stand where they belong once it has run.
#include <algorithm>

#include "app/sorvane_dlg_controls.h"

namespace ui = platform::ui;
using ui::ControlKind;

// Each entry pairs an amount with the control ids it moves. SorvaneDlgTemplate adds that amount to
// each listed control's y, so that the start-up's lift by the same amount brings the group back.
// Panel 1's sensor-info row is built at y 380, so it stands at 420 in the template.
const std::vector<dlg102::StartupLift>& dlg102::StartupLifts() {
    // A function-local static, built once on the first call; the returned reference stays valid
    // for the rest of the program.
    static const std::vector<StartupLift> lifts = {
        {40, {kSensorInfo1Label, kPanel1.sensorInfo, kPanel1.simulateValue, kPanel1.simulate}},
        {70,
         {kStatus2Label, kPanel2.status, kFps2Label, kPanel2.fps, kClubPathLabel, kClubPath,
          kBallStatus2Label, kPanel2.ballStatus, kPanel2.ballDirectionMode, kPanel2.clubAreaMode,
          kPanel2.checkLightMode, kPanel2.gameMode, kPanel2.brightnessLabel, kPanel2.brightness,
          kPanel2.autoBrightnessLabel, kPanel2.autoBrightness, kPanel2.brightnessSpin}},
        {100, {kSensorInfo2Label, kPanel2.sensorInfo, kPanel2.simulateValue, kPanel2.simulate}},
    };
    return lifts;
}

namespace {

using namespace dlg102;

// Client-pixel sizes for PanelButtonPlaces: the buttons on the panel's sides and below it, and the
// two rows of the light-check group.
constexpr int kButtonWidth = 46;
constexpr int kButtonHeight = 20;
constexpr int kWideButtonWidth = 138;
constexpr int kPopupButtonWidth = 92;
constexpr int kRowHeight = 16;
constexpr int kRowGap = 2;

// Camera 2's sensor-info row, in its column beside panel 2, and the light-check group below
// it where panel 2 leaves it no room.
constexpr ui::Point kSensorInfo2Row{420, 660};
// This puts the group 26 below camera 2's sensor-info row, at (420, 686).
constexpr ui::Point kLightCheck2Group{kSensorInfo2Row.x, kSensorInfo2Row.y + 26};

// The id defaults to kNoId, so the lift loop never moves an unnamed label.
ui::ControlSpec Label(std::string text, ui::Rect rect, int id = ui::kNoId) {
    return {.id = id, .kind = ControlKind::StaticText, .text = std::move(text), .rect = rect};
}

ui::ControlSpec Control(int id, ControlKind kind, ui::Rect rect, std::string text = {}) {
    return {.id = id, .kind = kind, .text = std::move(text), .rect = rect};
}

ui::ControlSpec List(int id, ui::Rect rect, std::vector<std::string> items) {
    return {.id = id, .kind = ControlKind::DropDownList, .rect = rect, .items = std::move(items)};
}

// A row of the shared column: a label and its read-only value.
void ValueRow(std::vector<ui::ControlSpec>& out, const char* label, int id, int y) {
    // The label sits at x 670 and the value at 775, each 20 high, so the values line up under the
    // drop-down lists.
    out.push_back(Label(label, {670, y, 100, 20}));
    out.push_back(Control(id, ControlKind::ReadOnlyEdit, {775, y, 100, 20}));
}

// An adjustment: sub-label, the operator ("+" or "x"), the field and, for a factor, "%".
void Adjustment(std::vector<ui::ControlSpec>& out, int x, int y, const char* name, const char* op,
                int id) {
    out.push_back(Label(name, {x, y, 35, 20}));
    out.push_back(Label(op, {x + 37, y, 12, 20}));
    // The sub-label is 35 wide and the operator 12 wide, so at x 735 the field spans 786 to 836.
    out.push_back(Control(id, ControlKind::Edit, {x + 51, y, 50, 20}));
    // Only the first character is tested, so "x" adds the "%" label at x + 103 and "+" does not.
    if (op[0] == 'x') out.push_back(Label("%", {x + 103, y, 12, 20}));
}

// A camera's column beside its panel, from `y`: its values, its four modes, its brightness.
void CameraColumn(std::vector<ui::ControlSpec>& out, const PanelControls& p, int y,
                  bool withClubPath) {
    // Panel 2 is told apart by its fps id. Only its labels get ids, so only panel 2's labels can
    // be named in the lifts; panel 1's stay at kNoId.
    const bool two = p.fps == kPanel2.fps;
    out.push_back(Label("FPS :", {420, y, 90, 20}, two ? kFps2Label : ui::kNoId));
    out.push_back(Control(p.fps, ControlKind::ReadOnlyEdit, {515, y, 90, 20}));
    out.push_back(
        Label("Ball status :", {420, y + 25, 90, 20}, two ? kBallStatus2Label : ui::kNoId));
    out.push_back(Control(p.ballStatus, ControlKind::ReadOnlyEdit, {515, y + 25, 140, 20}));
    out.push_back(Label("Status :", {420, y + 50, 90, 20}, two ? kStatus2Label : ui::kNoId));
    out.push_back(Control(p.status, ControlKind::ReadOnlyEdit, {515, y + 50, 50, 20}));
    if (withClubPath) {
        // Every later row moves down one row, 25 px. For panel 2 at y 410, the club-path row lands
        // at 485 and "game mode" at 515, before the lift of 70.
        y += 25;
        out.push_back(Label("club path :", {420, y + 50, 90, 20}, kClubPathLabel));
        out.push_back(Control(kClubPath, ControlKind::ReadOnlyEdit, {515, y + 50, 140, 20}));
    }
    out.push_back(Control(p.gameMode, ControlKind::CheckBox, {420, y + 80, 130, 16}, "game mode"));
    out.push_back(
        Control(p.checkLightMode, ControlKind::CheckBox, {420, y + 100, 130, 16}, "check light"));
    out.push_back(Control(p.ballDirectionMode, ControlKind::CheckBox, {420, y + 120, 130, 16},
                          "ball direction"));
    out.push_back(
        Control(p.clubAreaMode, ControlKind::CheckBox, {420, y + 140, 130, 16}, "club area"));
    out.push_back(Label("Brightness :", {420, y + 170, 90, 20}, p.brightnessLabel));
    out.push_back(Control(p.brightness, ControlKind::DigitsEdit, {515, y + 170, 60, 20}));
    // The 60-wide edit ends at 575, so the spin sits 2 px to its right.
    out.push_back(Control(p.brightnessSpin, ControlKind::UpDown, {577, y + 170, 16, 20}));
    // Wider than the labels above it: its text must stand whole on one line.
    out.push_back(Label("Brightness(Auto) :", {420, y + 195, 120, 20}, p.autoBrightnessLabel));
    // The edit starts at 540, right after the 120-wide label, not at 515 like the values above.
    out.push_back(Control(p.autoBrightness, ControlKind::ReadOnlyEdit, {540, y + 195, 60, 20}));
}

// The buttons around a panel at `origin`, where the start-up's placement puts them for the
// 320 x 320 region.
void PanelButtons(std::vector<ui::ControlSpec>& out, const PanelControls& p, ui::Point o) {
    const struct {
        int id;
        ControlKind kind;
        const char* text;
    } buttons[] = {
        {p.left, ControlKind::Button, "left"},
        {p.right, ControlKind::Button, "right"},
        {p.top, ControlKind::Button, "top"},
        {p.bottom, ControlKind::Button, "bottom"},
        {p.reset, ControlKind::Button, "reset"},
        {p.save, ControlKind::Button, "save"},
        {p.apply, ControlKind::Button, "apply"},
        {p.lightCheck, ControlKind::Button, "check light(ball/mat)"},
        {p.viewFront, ControlKind::CheckBox, "view front"},
        {p.viewPopup, ControlKind::Button, "view popup"},
    };
    // PanelButtonPlaces returns a place for each of the ten ids listed here, so the find_if below
    // always finds a match before place is dereferenced.
    const std::vector<ButtonPlace> places = PanelButtonPlaces(p, o, {320, 320});
    for (const auto& button : buttons) {
        const auto place = std::find_if(places.begin(), places.end(),
                                        [&](const ButtonPlace& at) { return at.id == button.id; });
        // Controls are pushed in the table's order, not in the order of the places.
        out.push_back(Control(button.id, button.kind, place->rect, button.text));
    }
}

// A sensor-info row and the hidden "simulate" row after it.
void SensorInfoRow(std::vector<ui::ControlSpec>& out, const PanelControls& p, int labelId,
                   ui::Point label, ui::Point simulate) {
    out.push_back(Label("Sensor Info :", {label.x, label.y, 84, 20}, labelId));
    // The value starts 2 px after the 84-wide label.
    out.push_back(
        Control(p.sensorInfo, ControlKind::ReadOnlyEdit, {label.x + 86, label.y, 216, 20}));
    out.push_back(
        Control(p.simulate, ControlKind::Button, {simulate.x, simulate.y, 46, 20}, "simulate"));
    // The edit starts 4 px after the 46-wide simulate button.
    out.push_back(
        Control(p.simulateValue, ControlKind::Edit, {simulate.x + 50, simulate.y, 40, 20}));
}

void SharedColumn(std::vector<ui::ControlSpec>& out) {
    // The frame spans x 660 to 990 and y 10 to 480, inside the 1000-wide client, and holds every
    // control of this column.
    out.push_back({.kind = ControlKind::GroupFrame, .rect = {660, 10, 330, 470}});
    out.push_back(Label("Club :", {670, 30, 100, 20}));
    // Each list is 22 high and starts 2 px above its label, so the text of both lines up.
    out.push_back(List(kClub, {775, 28, 130, 22}, {"Driver", "Iron", "Putter", "Rough", "Bunker"}));
    out.push_back(Label("ScanType :", {670, 56, 100, 20}));
    out.push_back(List(kScanType, {775, 54, 130, 22}, {"Both", "Right", "Left"}));
    out.push_back(Label("DriverReady :", {670, 82, 100, 20}));
    out.push_back(List(kDriverReady, {775, 80, 130, 22}, {"Slow", "Fast"}));
    ValueRow(out, "Speed :", kSpeed, 115);
    ValueRow(out, "h angle :", kHAngle, 140);
    ValueRow(out, "v angle :", kVAngle, 165);
    ValueRow(out, "side spin :", kSideSpin, 190);
    ValueRow(out, "back spin :", kBackSpin, 215);
    // The version row leaves a 5 px gap after the spin rows, which are 25 apart.
    ValueRow(out, "VERSION :", kVersion, 245);

    out.push_back(Label("h angle", {670, 280, 60, 20}));
    // The adjustment rows step 25 px from y 280; the second adjustment of a row starts at 862, to
    // the right of the first one's "%".
    Adjustment(out, 735, 280, "D/I :", "+", kHAngleAdjForPlus);
    Adjustment(out, 862, 280, "P :", "+", kHAngleAdjForPlusForPutter);
    out.push_back(Label("v angle", {670, 305, 60, 20}));
    Adjustment(out, 735, 305, "D :", "+", kVAngleDriverAdjForPlus);
    Adjustment(out, 862, 305, "I :", "+", kVAngleIronAdjForPlus);
    out.push_back(Label("speed", {670, 330, 60, 20}));
    Adjustment(out, 735, 330, "D/I :", "x", kSpeedAdjForMulti);
    Adjustment(out, 862, 330, "P :", "x", kSpeedPuttingAdjForMulti);
    out.push_back(Label("side spin", {670, 355, 60, 20}));
    Adjustment(out, 735, 355, "H :", "x", kSideSpinAdjForMulti);
    Adjustment(out, 862, 355, "S :", "x", kSideSpinAdjForMultiSlice);
    out.push_back(Label("side spin", {670, 380, 60, 20}));
    // The empty sub-label still takes its 35 px, so the field lines up with the fields above.
    Adjustment(out, 735, 380, "", "+", kSideSpinAdjForPlus);
    out.push_back(Label("back spin", {670, 405, 60, 20}));
    Adjustment(out, 735, 405, "", "x", kBackSpinAdjForMulti);

    // The three buttons share y 440, below the last adjustment row at 405.
    out.push_back(Control(kApplyAdjustments, ControlKind::Button, {670, 440, 60, 22}, "apply"));
    out.push_back(Control(kProcess, ControlKind::Button, {740, 440, 70, 22}, "process"));
    out.push_back(Control(kVAngleAdj, ControlKind::Button, {820, 440, 90, 22}, "VAngle Adj"));
}

}  // namespace

// The left and right buttons stand at half the region's height, and top and bottom at half its
// width. Reset, save and apply follow bottom one kButtonWidth apart, so with w 320 they run from x
// + 160 to x + 344.
std::vector<ButtonPlace> dlg102::PanelButtonPlaces(const PanelControls& p, ui::Point origin,
                                                   ui::Size region) {
    const int x = origin.x, y = origin.y, w = region.width, h = region.height;
    const int below = y + h;
    // The row below the panel keeps its height where it fits, else takes the check rows'.
    const int rowHeight = below + kButtonHeight <= kFramedClientHeight ? kButtonHeight : kRowHeight;
    // The light-check group: its two rows under the panel where they fit.
    const int groupHeight = 2 * kRowHeight + kRowGap;
    const ui::Point group =
        below + groupHeight <= kFramedClientHeight ? ui::Point{x, below} : kLightCheck2Group;
    return {
        {p.left, {x - kButtonWidth, y + h / 2, kButtonWidth, kButtonHeight}},
        {p.right, {x + w, y + h / 2, kButtonWidth, kButtonHeight}},
        {p.top, {x + w / 2, y - kButtonHeight, kButtonWidth, kButtonHeight}},
        {p.bottom, {x + w / 2, below, kButtonWidth, rowHeight}},
        {p.reset, {x + w / 2 + kButtonWidth, below, kButtonWidth, rowHeight}},
        {p.save, {x + w / 2 + 2 * kButtonWidth, below, kButtonWidth, rowHeight}},
        {p.apply, {x + w / 2 + 3 * kButtonWidth, below, kButtonWidth, rowHeight}},
        {p.lightCheck, {group.x, group.y, kWideButtonWidth, kRowHeight}},
        {p.viewFront, {group.x, group.y + kRowHeight + kRowGap, kWideButtonWidth, kRowHeight}},
        {p.viewPopup,
         {group.x + kWideButtonWidth, group.y + kRowHeight + kRowGap, kPopupButtonWidth,
          kRowHeight}},
    };
}

// Controls are appended in this order: the shared column, then each camera's column, buttons and
// sensor-info row. The lifts are applied last, once every control has its built position.
ui::DialogTemplate SorvaneDlgTemplate() {
    ui::DialogTemplate t;
    t.caption = "Sorvane";
    t.clientSize = {1000, 820};
    t.minimiseBox = true;
    t.alwaysOnTop = true;
    std::vector<ui::ControlSpec>& c = t.controls;
    SharedColumn(c);
    // Camera 1 beside panel 1 at (46, 20), its sensor info below the panel.
    CameraColumn(c, kPanel1, 20, false);
    PanelButtons(c, kPanel1, {46, 20});
    SensorInfoRow(c, kPanel1, kSensorInfo1Label, {256, 380}, {560, 380});
    // Camera 2 beside panel 2, which the start-up puts below camera 1's sensor info.
    CameraColumn(c, kPanel2, 410, true);
    // Panel 2 starts at 410, the y that camera 2's column also starts from.
    PanelButtons(c, kPanel2, {46, 410});
    SensorInfoRow(c, kPanel2, kSensorInfo2Label, kSensorInfo2Row, {420, 686});
    // The groups the start-up lifts stand lower in the template.
    for (const StartupLift& lift : StartupLifts())
        for (ui::ControlSpec& spec : c)
            if (spec.id != ui::kNoId &&
                std::find(lift.ids.begin(), lift.ids.end(), spec.id) != lift.ids.end())
                spec.rect.y += lift.amount;
    return t;
}
