#include "app/check_camera_dlg.h"

#include <ocellan/Ocellan.h>

#include <climits>
#include <string>
#include <system_error>

#include "app/camera_panel_paint.h"
#include "app/sorvane_dlg.h"
#include "app/sorvane_icon.h"
#include "platform/c_number.h"
#include "platform/debug_log.h"

namespace ui = platform::ui;
using namespace dlg134;
using platform::c_number::FormatInt;

namespace {

constexpr ui::Size kWindowSize{480, 600};
constexpr int kRefreshPeriodMs = 250;
constexpr int kSpinLow = 1;
constexpr int kSpinHigh = 1000;

struct ControlPlace {
    int id;
    ui::Point at;
};
constexpr ControlPlace kPlaces[] = {{kBrightnessLabel, {10, 514}},
                                    {kBrightness, {90, 510}},
                                    {kBrightnessSpin, {180, 510}},
                                    {kApply, {230, 510}}};

bool Inside(const CRectT& point, ui::Size region) {
    return point.m_x >= 0 && point.m_y >= 0 && point.m_x + point.m_width <= region.width &&
           point.m_y + point.m_height <= region.height;
}

}  // namespace

CMainCamera::CheckPoints ShiftCheckPoints(const CMainCamera::CheckPoints& points, ui::Point shift) {
    CMainCamera::CheckPoints shifted = points;
    auto move = [&](CRectT& rect) {
        rect.m_x += shift.x;
        rect.m_y += shift.y;
    };
    for (CRectT& rect : shifted.upperRects) move(rect);
    for (CRectT& rect : shifted.lowerRects) move(rect);
    return shifted;
}

CMainCamera::CheckPoints UnshiftCheckPoints(const CMainCamera::CheckPoints& view,
                                            const CMainCamera::CheckPoints& stored, ui::Point shift,
                                            ui::Size region) {
    const CMainCamera::CheckPoints back = ShiftCheckPoints(view, {-shift.x, -shift.y});
    CMainCamera::CheckPoints result = stored;
    auto take = [&](const CRectT& from, CRectT& to) {
        if (!Inside(from, region)) return;
        to.m_x = from.m_x;
        to.m_y = from.m_y;
    };
    for (int i = 0; i < CMainCamera::kUpperCheckPoints; ++i)
        take(back.upperRects[i], result.upperRects[i]);
    for (int i = 0; i < CMainCamera::kLowerCheckPoints; ++i)
        take(back.lowerRects[i], result.lowerRects[i]);
    return result;
}

ui::DialogTemplate CheckCameraTemplate() {
    ui::DialogTemplate t;
    t.caption = "Check Camera View";
    t.clientSize = {474, 298};
    t.font = ui::Font{.face = "MS Shell Dlg", .pixelSize = 11};
    t.controls = {
        {.id = kBrightnessLabel,
         .kind = ui::ControlKind::StaticText,
         .text = "Brightness :",
         .rect = {0, 0, 72, 14}},
        {.id = kBrightness, .kind = ui::ControlKind::DigitsEdit, .rect = {0, 0, 84, 20}},
        {.id = kBrightnessSpin,
         .kind = ui::ControlKind::UpDown,
         .rect = {0, 0, 40, 20},
         .horizontal = true},
        {.id = kApply, .kind = ui::ControlKind::Button, .text = "apply", .rect = {0, 0, 60, 22}},
    };
    return t;
}

CCheckCameraDlg::CCheckCameraDlg(ui::Toolkit& toolkit, CSorvaneDlg& owner)
    : Dialog(toolkit, CheckCameraTemplate(), &owner), m_hIcon(SorvaneIcon()), m_owner(owner) {
    OnClicked(kApply, [this] { Apply(); });
    OnSpin(kBrightnessSpin, [this](int position, int delta) {
        SetText(kBrightness, FormatInt(position + delta));
        return true;
    });
}

CCheckCameraDlg::~CCheckCameraDlg() {
    HandBack();
}

CMainCamera& CCheckCameraDlg::ViewCamera() {
    return m_isMainCamera ? m_viewCamera : m_viewSideCamera;
}

CMainCamera& CCheckCameraDlg::DialogCamera() {
    return m_isMainCamera ? m_owner.m_mainCamera : m_owner.m_sideCamera;
}

ui::Point CCheckCameraDlg::ViewOrigin() const {
    return m_isMainCamera ? m_mainViewOrigin : m_sideViewOrigin;
}

ui::Rect CCheckCameraDlg::ViewRect() {
    const ui::Point origin = ViewOrigin();
    const CWhiteNum& region = ViewCamera().m_whiteNum;
    return {origin.x, origin.y, region.m_roiWidth, region.m_roiHeight};
}

ui::Point CCheckCameraDlg::RegionShift() {
    const CWhiteNum& panel = DialogCamera().m_whiteNum;
    const CWhiteNum& view = ViewCamera().m_whiteNum;
    return {panel.m_roiX - view.m_roiX, panel.m_roiY - view.m_roiY};
}

void CCheckCameraDlg::OnInitDialog() {
    SetIcon(m_hIcon);
    std::error_code ignored;
    m_workDir = std::filesystem::current_path(ignored);
    const int frameWidth = WindowRect().width - ClientRect().width;
    const int frameHeight = WindowRect().height - ClientRect().height;
    ResizeClient({kWindowSize.width - frameWidth, kWindowSize.height - frameHeight});

    TakeOver();

    const int gain = ViewCamera().m_gain;
    SetText(kBrightness, FormatInt(gain));
    SetRange(kBrightnessSpin, kSpinLow, kSpinHigh);
    SetPosition(kBrightnessSpin, gain);
    for (const ControlPlace& place : kPlaces) {
        const ui::Rect rect = ControlRect(place.id);
        MoveControl(place.id, {place.at.x, place.at.y, rect.width, rect.height});
    }
    SetTimer(CHECK_VIEW_REFRESH_TIMER, kRefreshPeriodMs);
}

void CCheckCameraDlg::TakeOver() {
    CMainCamera& dialogCamera = DialogCamera();
    CMainCamera& view = ViewCamera();
    m_holdsCamera = true;
    // The panel camera's loop must be between two reads before its device goes: a read that
    // never comes back would otherwise run on a closed camera.
    if (dialogCamera.PauseCapture()) {
        DuvixCloseCamera(dialogCamera.m_cameraIndex);
        m_closedDialogCamera = true;
    } else {
        platform::debug_log::Output(
            "-> CCheckCameraDlg - the camera did not pause; the view stays empty <-\n");
        return;
    }
    // A failed open leaves the view without a live image; the hand-back still reopens.
    m_viewLoaded = true;
    // Open is not virtual: the side camera's own picks its model and settings file.
    const std::string workDir = m_workDir.string();
    const bool opened = m_isMainCamera ? m_viewCamera.Open(workDir.c_str(), SENSOR_CHECK_VIEW)
                                       : m_viewSideCamera.Open(workDir.c_str(), SENSOR_CHECK_VIEW);
    if (!opened) return;
    m_viewOpened = true;
    view.m_roiMoved = 1;
    view.m_checkLightMode = 1;
    view.SetCheckPointRects(ShiftCheckPoints(dialogCamera.GetCheckPoints(), RegionShift()));
    view.ReleaseCheckPoints();
}

void CCheckCameraDlg::OnCancel() {
    HandBack();
    EndDialog(ui::kIdCancel);
}

void CCheckCameraDlg::HandBack() {
    if (!m_holdsCamera) return;
    m_holdsCamera = false;
    CMainCamera& dialogCamera = DialogCamera();
    CMainCamera& view = ViewCamera();
    if (m_viewOpened) {
        // Back into the panel camera's region before anything is stored, so that its settings
        // file and the panel show the points where the view left them.
        const CWhiteNum& region = dialogCamera.m_whiteNum;
        const CMainCamera::CheckPoints points =
            UnshiftCheckPoints(view.GetCheckPoints(), dialogCamera.GetCheckPoints(), RegionShift(),
                               {region.m_roiWidth, region.m_roiHeight});
        view.SetCheckPointRects(points);
        dialogCamera.SetCheckPointRects(points);
    }
    // Ends the loop, which closes the device, and saves the view camera's settings (a failed
    // open has saved them already).
    if (m_viewOpened) view.Stop();
    if (m_closedDialogCamera) {
        m_closedDialogCamera = false;
        dialogCamera.Reopen(false);
    } else {
        dialogCamera.m_isPaused = 0;
    }
    // Without the view's settings load there is no gain of the view's to hand back.
    if (!m_viewLoaded) return;
    const int gain = view.m_gain;
    dialogCamera.m_gain = gain;
    dialogCamera.SetGain(gain);
    const dlg102::PanelControls& p = m_isMainCamera ? dlg102::kPanel1 : dlg102::kPanel2;
    m_owner.SetText(p.brightness, FormatInt(gain));
    m_owner.SetPosition(p.brightnessSpin, gain);
}

void CCheckCameraDlg::Apply() {
    CMainCamera& view = ViewCamera();
    // An empty or non-numeric edit is gain 0, as the operator typed nothing.
    const int gain =
        platform::c_number::ParseDecimalInt(Text(kBrightness), INT_MIN, INT_MAX).value_or(0);
    view.m_gain = gain;
    view.SetGain(gain);
    view.SaveGain();
    SetPosition(kBrightnessSpin, gain);
}

void CCheckCameraDlg::OnTimer(int id) {
    if (id == CHECK_VIEW_REFRESH_TIMER) Invalidate(ViewRect());
    Dialog::OnTimer(id);
}

void CCheckCameraDlg::OnPaint(ui::Painter& painter) {
    const ui::Rect client = ClientRect();
    painter.FillRect(client, ButtonFaceColour());
    if (IsMinimised()) {
        painter.DrawIcon(m_hIcon, {(client.width - ui::kIconSize.width + 1) / 2,
                                   (client.height - ui::kIconSize.height + 1) / 2});
        return;
    }
    CMainCamera& view = ViewCamera();
    if (!m_viewOpened) return;
    DrawCameraFrame(painter, view, ViewOrigin());
    DrawCheckLightOverlay(painter, view, ViewOrigin());
}

void CCheckCameraDlg::OnLButtonDown(ui::Point point) {
    const ui::Rect view = ViewRect();
    const int x = point.x - view.x;
    const int y = point.y - view.y;
    if (m_viewOpened && x >= 0 && x <= view.width && y >= 0 && y <= view.height)
        ViewCamera().EditCheckPointsAt(x, y, false);
    Dialog::OnLButtonDown(point);
}
