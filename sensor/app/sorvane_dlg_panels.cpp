// What the window does with a panel's controls: their place around the panel, which of them
// show in each mode, the mode switch and the start of the light check.
#include <vector>

#include "app/sorvane_dlg.h"
#include "app/sorvane_dlg_texts.h"
#include "platform/c_number.h"

namespace ui = platform::ui;
using namespace dlg102;

void CSorvaneDlg::PlacePanelButtons(int panel) {
    const ui::Rect region = PanelRect(panel);
    for (const ButtonPlace& place :
         PanelButtonPlaces(Controls(panel), {region.x, region.y}, {region.width, region.height}))
        MoveControl(place.id, place.rect);
}

void CSorvaneDlg::UpdatePanelControls(int panel) {
    const PanelControls& p = Controls(panel);
    for (const int id :
         {p.left, p.right, p.top, p.bottom, p.reset, p.save, p.lightCheck, p.viewFront})
        ShowControl(id, false);
    SetCheck(p.viewFront, false);
    if (Camera(panel).m_viewFront) m_cameras.SetViewFront(CameraOf(panel), false);
    for (const int id : {p.viewPopup, p.apply, p.brightnessLabel, p.brightness, p.brightnessSpin})
        ShowControl(id, false);

    std::vector<int> shown;
    if (IsChecked(p.ballDirectionMode)) {
        shown = {p.left, p.right, p.top, p.bottom, p.reset, p.save};
    } else if (IsChecked(p.checkLightMode)) {
        shown = {p.lightCheck,      p.viewFront,  p.viewPopup,     p.apply,
                 p.brightnessLabel, p.brightness, p.brightnessSpin};
    } else if (IsChecked(p.clubAreaMode)) {
        shown = {p.reset, p.apply};
    }
    for (const int id : shown) ShowControl(id, true);
}

void CSorvaneDlg::SwitchMode(int panel, SetupMode mode) {
    const PanelControls& p = Controls(panel);
    SetText(p.sensorInfo, "");
    SetCheck(p.gameMode, mode == SetupMode::Game);
    SetCheck(p.checkLightMode, mode == SetupMode::CheckLight);
    SetCheck(p.ballDirectionMode, mode == SetupMode::BallDirection);
    SetCheck(p.clubAreaMode, mode == SetupMode::ClubArea);
    // Clicks pick and move check points in the two modes that show them.
    const bool pointEdit = mode == SetupMode::CheckLight || mode == SetupMode::BallDirection;
    ReleasePickedPoints(panel, pointEdit ? 1 : 0);
    m_cameras.EnterSetupMode(CameraOf(panel), mode);
    if (mode == SetupMode::CheckLight) {
        // The light check runs on the irons' lights.
        SetSelection(kClub, CLUB_IRON);
        m_cameras.SelectClubType(Selection(kClub));
    }
    UpdatePanelControls(panel);
}

void CSorvaneDlg::StartLightCheck(int panel) {
    const PanelControls& p = Controls(panel);
    SetText(p.sensorInfo, "");
    if (IsChecked(p.viewFront)) return;
    // A step still due must not run on the old gain.
    KillTimer(p.lightCheckTimer);
    const int gain = m_cameras.StartLightCheck(CameraOf(panel));
    SetText(p.brightness, platform::c_number::FormatInt(gain));
    SetTimer(p.lightCheckTimer, kLightCheckPeriodMs);
    SetText(p.sensorInfo, kGainChangingText);
}
