// The check-camera view's loan of one camera of the pair: the take-over through the pause
// handshake and the hand-back.
#include <ocellan/Ocellan.h>

#include <utility>

#include "shot_sensing/camera_pair.h"

namespace {

bool Inside(const CRectT& point, RegionSize region) {
    return point.m_x >= 0 && point.m_y >= 0 && point.m_x + point.m_width <= region.width &&
           point.m_y + point.m_height <= region.height;
}

}  // namespace

CMainCamera::CheckPoints ShiftCheckPoints(const CMainCamera::CheckPoints& points,
                                          RegionShift shift) {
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
                                            const CMainCamera::CheckPoints& stored,
                                            RegionShift shift, RegionSize region) {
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

CheckViewLoan::CheckViewLoan(CMainCamera& lent, CMainCamera& view) : m_lent(&lent), m_view(&view) {}

CheckViewLoan::CheckViewLoan(CheckViewLoan&& other) noexcept
    : m_lent(other.m_lent),
      m_view(other.m_view),
      m_start(other.m_start),
      m_held(std::exchange(other.m_held, false)) {}

CheckViewLoan::~CheckViewLoan() {
    HandBack();
}

template <class OpenView>
void CheckViewLoan::TakeOver(OpenView openView) {
    // The lent camera's loop must be between two reads before its device goes: a read that
    // never comes back would otherwise run on a closed camera.
    if (!m_lent->PauseCapture()) return;
    DuvixCloseCamera(m_lent->m_cameraIndex);
    m_start = CheckViewStart::ViewNotOpened;
    if (!openView()) return;
    m_start = CheckViewStart::ViewOpened;
    m_view->m_roiMoved = 1;
    m_view->m_checkLightMode = 1;
    m_view->SetCheckPointRects(ShiftCheckPoints(m_lent->GetCheckPoints(), Shift()));
    m_view->ReleaseCheckPoints();
}

CheckViewLoan CameraPair::LendMainToCheckView(CMainCamera& view, const char* workDir) {
    CheckViewLoan loan(m_main, view);
    loan.TakeOver([&] { return view.Open(workDir, SENSOR_CHECK_VIEW); });
    return loan;
}

CheckViewLoan CameraPair::LendSideToCheckView(CSideCamera& view, const char* workDir) {
    CheckViewLoan loan(m_side, view);
    // Open is not virtual: the side camera's own picks its model and settings file.
    loan.TakeOver([&] { return view.Open(workDir, SENSOR_CHECK_VIEW); });
    return loan;
}

RegionShift CheckViewLoan::Shift() const {
    const CWhiteNum& lent = m_lent->m_whiteNum;
    const CWhiteNum& view = m_view->m_whiteNum;
    return {lent.m_roiX - view.m_roiX, lent.m_roiY - view.m_roiY};
}

std::optional<int> CheckViewLoan::HandBack() {
    if (!m_held) return std::nullopt;
    m_held = false;
    if (m_start == CheckViewStart::ViewOpened) {
        // Back into the lent camera's region before anything is stored, so that its settings
        // file and the panel show the points where the view left them.
        const CWhiteNum& region = m_lent->m_whiteNum;
        const CMainCamera::CheckPoints points =
            UnshiftCheckPoints(m_view->GetCheckPoints(), m_lent->GetCheckPoints(), Shift(),
                               {region.m_roiWidth, region.m_roiHeight});
        m_view->SetCheckPointRects(points);
        m_lent->SetCheckPointRects(points);
        // Ends the loop, which closes the device, and saves the view camera's settings (a
        // failed open has saved them already).
        m_view->Stop();
    }
    if (m_start == CheckViewStart::NotPaused) {
        m_lent->m_isPaused = 0;
        // Without the view's settings load there is no gain of the view's to hand back.
        return std::nullopt;
    }
    m_lent->Reopen(false);
    const int gain = m_view->m_gain;
    m_lent->SetGain(gain);
    return gain;
}
