// The setup controls of the main window: a panel's brightness, start position, reset,
// calibration, light check, "view front" and "view popup", and the shared club, scan type,
// driver-ready speed, adjustments and golf-client choice. Each handler reads its controls and
// calls one operation of the cameras.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>

#include "app/check_camera_dlg.h"
#include "app/host_tuning.h"
#include "app/sorvane_dlg.h"
#include "platform/c_number.h"

namespace ui = platform::ui;
using namespace dlg102;
using platform::c_number::FormatInt;

namespace {

constexpr char kViewFrontText[] = "Check the light in front of tee";
constexpr char kCalibrationRefusedText[] = "Put the bottom marker below the top marker";

// A start-position button moves the region this many sensor pixels.
constexpr int kPositionStep = 2;

// The scan type list's entries: both hands, right, left.
constexpr int kHandOfEntry[] = {-1, 1, 0};

// The adjustment fields, each with the correction value it shows and sets, the decimals it is
// shown with and the range it is held to. The ranges keep every corrected shot value a finite
// number of its kind: an angle moved by at most the field of view, a speed or spin scaled by at
// most eleven times (or to nothing), a side spin moved by at most 10000 rpm.
struct AdjustmentField {
    int id;
    float CorrectionSettings::*value;
    int decimals;
    float low, high;
};
constexpr AdjustmentField kAdjustmentFields[] = {
    {kHAngleAdjForPlus, &CorrectionSettings::HAngleAdjForPlus, 1, -40, 40},
    {kHAngleAdjForPlusForPutter, &CorrectionSettings::HAngleAdjForPlusForPutter, 1, -40, 40},
    {kVAngleDriverAdjForPlus, &CorrectionSettings::VAngleDriverAdjForPlus, 1, -80, 80},
    {kVAngleIronAdjForPlus, &CorrectionSettings::VAngleIronAdjForPlus, 1, -80, 80},
    {kSpeedAdjForMulti, &CorrectionSettings::speedAdjForMulti, 0, -100, 1000},
    {kSpeedPuttingAdjForMulti, &CorrectionSettings::speedPuttingAdjForMulti, 0, -100, 1000},
    {kSideSpinAdjForMulti, &CorrectionSettings::sideSpinAdjForMulti, 0, -1000, 1000},
    {kSideSpinAdjForMultiSlice, &CorrectionSettings::sideSpinAdjForMulti_Slice, 0, -1000, 1000},
    {kSideSpinAdjForPlus, &CorrectionSettings::sideSpinAdjForPlus, 0, -10000, 10000},
    {kBackSpinAdjForMulti, &CorrectionSettings::backSpinAdjForMulti, 0, -100, 1000},
};

// A typed number: its leading decimal part, 0 for anything that is none (a word, "nan",
// "inf", hexadecimal); a run of digits beyond the range is held at its end.
int FieldInt(const std::string& text) {
    return platform::c_number::ParseDecimalInt(text, INT_MIN, INT_MAX).value_or(0);
}
float FieldFloat(const std::string& text) {
    return platform::c_number::ParseDecimalFloatHeld(text);
}

}  // namespace

void CSorvaneDlg::RegisterSetupHandlers() {
    for (const int panel : {1, 2}) {
        const PanelControls& p = Controls(panel);
        OnClicked(p.gameMode, [this, panel] { SwitchMode(panel, SetupMode::Game); });
        OnClicked(p.checkLightMode, [this, panel] { SwitchMode(panel, SetupMode::CheckLight); });
        OnClicked(p.ballDirectionMode,
                  [this, panel] { SwitchMode(panel, SetupMode::BallDirection); });
        OnClicked(p.clubAreaMode, [this, panel] { SwitchMode(panel, SetupMode::ClubArea); });
        OnClicked(p.apply, [this, panel] { ApplyBrightness(panel); });
        OnSpin(p.brightnessSpin, [this, p](int position, int delta) {
            SetText(p.brightness, FormatInt(position + delta));
            return true;
        });
        OnClicked(p.top, [this, panel] { MoveStartPosition(panel, 0, kPositionStep); });
        OnClicked(p.bottom, [this, panel] { MoveStartPosition(panel, 0, -kPositionStep); });
        OnClicked(p.left, [this, panel] { MoveStartPosition(panel, kPositionStep, 0); });
        OnClicked(p.right, [this, panel] { MoveStartPosition(panel, -kPositionStep, 0); });
        OnClicked(p.reset, [this, panel] { ResetPanel(panel); });
        OnClicked(p.save, [this, panel] { SaveCalibration(panel); });
        OnClicked(p.lightCheck, [this, panel] { StartLightCheck(panel); });
        OnClicked(p.viewFront, [this, panel] { ViewFront(panel); });
        // "simulate" stays without an action.
    }
    OnSelected(kClub, [this] { m_cameras.SelectClubType(Selection(kClub)); });
    OnSelected(kScanType, [this] {
        const int entry = Selection(kScanType);
        if (entry >= 0 && entry < static_cast<int>(std::size(kHandOfEntry)))
            m_cameras.SetHandedness(kHandOfEntry[entry]);
    });
    OnSelected(kDriverReady, [this] {
        const int entry = Selection(kDriverReady);
        if (entry == 0 || entry == 1) m_cameras.SetDriverReady(entry);
    });
    OnClicked(kApplyAdjustments, [this] { ApplyAdjustments(); });
    OnClicked(kProcess, [this] { ChooseGolfClient(); });
}

void CSorvaneDlg::FillAdjustments() {
    const CorrectionSettings values = m_mainCamera.GetCorrectionSettings();
    for (const AdjustmentField& field : kAdjustmentFields)
        SetText(field.id, platform::c_number::FormatDouble(values.*field.value, field.decimals));
}

void CSorvaneDlg::ApplyAdjustments() {
    // Only the fields' values: the other correction values stay each camera's own.
    CorrectionSettings typed;
    for (const AdjustmentField& field : kAdjustmentFields) {
        const float value = FieldFloat(Text(field.id));
        const float held = std::clamp(value, field.low, field.high);
        typed.*field.value = held;
        // The operator sees what counts.
        if (held != value)
            SetText(field.id, platform::c_number::FormatDouble(held, field.decimals));
    }
    m_cameras.EditCorrectionSettings([&typed](CorrectionSettings& values) {
        for (const AdjustmentField& field : kAdjustmentFields)
            values.*field.value = typed.*field.value;
    });
}

void CSorvaneDlg::ApplyBrightness(int panel) {
    const PanelControls& p = Controls(panel);
    CMainCamera& camera = Camera(panel);
    camera.ApplyBrightness(FieldInt(Text(p.brightness)));
    SetPosition(p.brightnessSpin, camera.m_gain);
    // The frame at the new brightness is what the club areas and the lights are seen against.
    if (IsChecked(p.clubAreaMode) || IsChecked(p.checkLightMode)) camera.SaveReferenceImage();
}

void CSorvaneDlg::MoveStartPosition(int panel, int dx, int dy) {
    Camera(panel).MoveCameraPosition(dx, dy);
}

void CSorvaneDlg::ResetPanel(int panel) {
    if (IsChecked(Controls(panel).clubAreaMode)) {
        // Not saved here: the next save of the camera stores it.
        Camera(panel).ResetClubArea(Selection(kClub));
        return;
    }
    Camera(panel).ResetCameraPosition();
}

void CSorvaneDlg::SaveCalibration(int panel) {
    if (!Camera(panel).CalibrateZeroAngle())
        SetText(Controls(panel).sensorInfo, kCalibrationRefusedText);
}

void CSorvaneDlg::ViewFront(int panel) {
    const PanelControls& p = Controls(panel);
    SetText(p.sensorInfo, "");
    // A light-check step still due must not run on the view being changed.
    KillTimer(p.lightCheckTimer);
    const bool front = IsChecked(p.viewFront);
    m_cameras.ViewFront(CameraOf(panel), front);
    ShowControl(p.lightCheck, !front);
    if (!front) return;
    SetText(p.brightness, FormatInt(Camera(panel).m_gain));
    SetText(p.sensorInfo, kViewFrontText);
}

void CSorvaneDlg::ViewPopup(int panel) {
    CCheckCameraDlg view(GetToolkit(), *this, m_cameras);
    view.m_isMainCamera = panel == 1 ? 1 : 0;
    RunChildDialog(ChildDialog::CheckCamera, view);
    if (const std::optional<int> gain = view.HandBack()) {
        const PanelControls& p = Controls(panel);
        SetText(p.brightness, FormatInt(*gain));
        SetPosition(p.brightnessSpin, *gain);
    }
}

void CSorvaneDlg::ChooseGolfClient() {
    const ui::OpenFileOptions options{
        .title = "GolfClient File",
        .initialName = "GolfClient File",
        // Linux programs carry no ".exe": every file can be chosen too.
        .filters = {{"GolfClient (*.exe)", {"*.exe"}}, {"All files (*)", {"*"}}},
        // None: it would turn a chosen "GolfClient" into a "GolfClient.exe" that is not there.
        .defaultExtension = {},
        .initialFolder = m_workDir,
        .mustExist = true,
    };
    // Known to the close path while it is open: a close must end it, or the window's modal run
    // would wait for someone to dismiss it, holding the single-instance lock meanwhile.
    m_children.push_back({ChildDialog::GolfClientFile, this});
    const std::optional<std::filesystem::path> chosen = OpenFileDialog(options);
    std::erase_if(m_children,
                  [](const OpenChild& open) { return open.kind == ChildDialog::GolfClientFile; });
    if (!chosen) return;
    ChooseGolfClientExeName(chosen->filename().string(), m_host);
}

void CSorvaneDlg::ReleasePickedPoints(int panel, std::uint8_t pointEdit) {
    PointEdit(panel) = pointEdit;
    Camera(panel).ReleaseCheckPoints();
}

void CSorvaneDlg::SetDraggedAreaSize(int width, int height, int panel) {
    // The drag's corner went to the same club type (OnLButtonDown).
    Camera(panel).SetClubAreaSize(Selection(kClub), width, height);
}
