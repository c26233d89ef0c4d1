/*
 * The check-camera dialog borrows one camera of a CameraPair, main or side as m_isMainCamera
 * picks, paints its latest frame with the check-light overlay, and lets the operator change the
 * gain and edit check points by clicking. OnInitDialog captures the working folder, then TakeOver
 * starts the loan held in m_loan. HandBack ends the loan, from Cancel or the destructor, and only
 * the first call after a loan hands it back. Painting, clicks and gain all go through ViewCamera,
 * and a 250 ms timer repaints only the view's rectangle.
 */
#include "app/check_camera_dlg.h"

#include <climits>
#include <string>
#include <system_error>

#include "app/camera_panel_paint.h"
#include "app/sorvane_icon.h"
#include "platform/c_number.h"
#include "platform/debug_log.h"

namespace ui = platform::ui;
using namespace dlg134;
using platform::c_number::FormatInt;

namespace {

// This is the size of the whole window, frame included; OnInitDialog sizes the client so the
// window fits it.
constexpr ui::Size kWindowSize{480, 600};
constexpr int kRefreshPeriodMs = 250;
constexpr int kSpinLow = 1;
constexpr int kSpinHigh = 1000;

// The template puts these controls at 0,0; OnInitDialog moves each one here and keeps its size.
struct ControlPlace {
    int id;
    ui::Point at;
};
constexpr ControlPlace kPlaces[] = {{kBrightnessLabel, {10, 514}},
                                    {kBrightness, {90, 510}},
                                    {kBrightnessSpin, {180, 510}},
                                    {kApply, {230, 510}}};

}  // namespace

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

CCheckCameraDlg::CCheckCameraDlg(ui::Toolkit& toolkit, ui::Dialog& owner, CameraPair& cameras)
    : Dialog(toolkit, CheckCameraTemplate(), &owner), m_hIcon(SorvaneIcon()), m_cameras(cameras) {
    OnClicked(kApply, [this] { Apply(); });
    // Shows the spin's new position in the edit, so 40 and +1 give "41"; the camera only takes the
    // value on "apply".
    OnSpin(kBrightnessSpin, [this](int position, int delta) {
        SetText(kBrightness, FormatInt(position + delta));
        return true;
    });
}

// Hands back a loan still held when the dialog is destroyed without Cancel; after Cancel the loan
// is already gone and this does nothing.
CCheckCameraDlg::~CCheckCameraDlg() {
    HandBack();
}

CMainCamera& CCheckCameraDlg::ViewCamera() {
    return m_isMainCamera ? m_viewCamera : m_viewSideCamera;
}

// This is false with no loan, after the hand-back, or when the start did not open the view;
// painting and clicks then leave the camera alone.
bool CCheckCameraDlg::ViewOpened() const {
    return m_loan && m_loan->Start() == CheckViewStart::ViewOpened;
}

ui::Point CCheckCameraDlg::ViewOrigin() const {
    return m_isMainCamera ? m_mainViewOrigin : m_sideViewOrigin;
}

ui::Rect CCheckCameraDlg::ViewRect() {
    const ui::Point origin = ViewOrigin();
    const CWhiteNum& region = ViewCamera().m_whiteNum;
    // The region's width and height come from the camera's m_whiteNum, placed at the view's
    // origin.
    return {origin.x, origin.y, region.m_roiWidth, region.m_roiHeight};
}

void CCheckCameraDlg::OnInitDialog() {
    SetIcon(m_hIcon);
    std::error_code ignored;
    // Captured before TakeOver, which passes it to the lend.
    m_workDir = std::filesystem::current_path(ignored);
    // With a 16×39 frame, for example, the client becomes 464×561 and the window 480×600.
    const int frameWidth = WindowRect().width - ClientRect().width;
    const int frameHeight = WindowRect().height - ClientRect().height;
    ResizeClient({kWindowSize.width - frameWidth, kWindowSize.height - frameHeight});

    TakeOver();

    // The gain is read after TakeOver, from the view camera the loan works with.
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
    // A failed open leaves the view without a live image; the hand-back still reopens.
    const std::string workDir = m_workDir.string();
    if (m_isMainCamera)
        m_loan.emplace(m_cameras.LendMainToCheckView(m_viewCamera, workDir.c_str()));
    else
        m_loan.emplace(m_cameras.LendSideToCheckView(m_viewSideCamera, workDir.c_str()));
    // Only a camera that did not pause is logged; the loan is kept either way, so HandBack still
    // runs.
    if (m_loan->Start() == CheckViewStart::NotPaused)
        platform::debug_log::Output(
            "-> CCheckCameraDlg - the camera did not pause; the view stays empty <-\n");
}

void CCheckCameraDlg::OnCancel() {
    HandBack();
    EndDialog(ui::kIdCancel);
}

// The first call after a loan stores the gain its hand-back gives and drops the loan; later calls
// return that stored value.
std::optional<int> CCheckCameraDlg::HandBack() {
    if (m_loan) {
        m_handedBackGain = m_loan->HandBack();
        m_loan.reset();
    }
    return m_handedBackGain;
}

void CCheckCameraDlg::Apply() {
    CMainCamera& view = ViewCamera();
    // An empty or non-numeric edit is gain 0, as the operator typed nothing.
    const int gain =
        platform::c_number::ParseDecimalInt(Text(kBrightness), INT_MIN, INT_MAX).value_or(0);
    // The gain is set on the view camera and saved, then the spin is moved to match it.
    view.SetGain(gain);
    view.SaveGain();
    SetPosition(kBrightnessSpin, gain);
}

void CCheckCameraDlg::OnTimer(int id) {
    // Only the view's rectangle is invalidated, so the controls are not repainted each tick; every
    // timer id still goes on to the base.
    if (id == CHECK_VIEW_REFRESH_TIMER) Invalidate(ViewRect());
    Dialog::OnTimer(id);
}

void CCheckCameraDlg::OnPaint(ui::Painter& painter) {
    const ui::Rect client = ClientRect();
    painter.FillRect(client, ButtonFaceColour());
    // When minimised, only the icon is drawn, centred, with the half-pixel rounded up when the
    // spare space is odd.
    if (IsMinimised()) {
        painter.DrawIcon(m_hIcon, {(client.width - ui::kIconSize.width + 1) / 2,
                                   (client.height - ui::kIconSize.height + 1) / 2});
        return;
    }
    if (!ViewOpened()) return;
    CMainCamera& view = ViewCamera();
    DrawCameraFrame(painter, view, ViewOrigin());
    DrawCheckLightOverlay(painter, view, ViewOrigin());
}

void CCheckCameraDlg::OnLButtonDown(ui::Point point) {
    const ui::Rect view = ViewRect();
    const int x = point.x - view.x;
    const int y = point.y - view.y;
    // The click is taken relative to the view, and the bounds use <=, so x == width or y == height
    // on the right and bottom edges also count. The base handler sees every click.
    if (ViewOpened() && x >= 0 && x <= view.width && y >= 0 && y <= view.height)
        ViewCamera().EditCheckPointsAt(x, y, false);
    Dialog::OnLButtonDown(point);
}
