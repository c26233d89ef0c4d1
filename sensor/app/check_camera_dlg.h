#pragma once
// The check-camera view (template 134): one camera of the main window, main or side, borrowed
// from the camera pair into a 480 x 480 view while the operator sets up the lighting. The view
// shows the frame of its own camera object with the check points and their measured shares,
// sets and stores the brightness and moves check points with the mouse; the pair's loan
// (shot_sensing/check_view_loan.h) takes the camera over and hands it back on every way of
// closing, and the window that opened the view learns the gain it came back with from
// HandBack.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "camera/main_camera.h"
#include "platform/ui/dialog.h"
#include "shot_sensing/camera_pair.h"

namespace dlg134 {

inline constexpr int kBrightnessLabel = 1108;
inline constexpr int kBrightness = 1109;
inline constexpr int kBrightnessSpin = 1110;
inline constexpr int kApply = 1111;

}  // namespace dlg134

inline constexpr int CHECK_VIEW_REFRESH_TIMER = 1000;

class CCheckCameraDlg : public platform::ui::Dialog {
  public:
    // A child of `owner`, on a camera of `cameras`.
    CCheckCameraDlg(platform::ui::Toolkit& toolkit, platform::ui::Dialog& owner,
                    CameraPair& cameras);
    // A view still holding the camera (its run failed after the take-over) hands it back.
    ~CCheckCameraDlg() override;

    // 1: the view serves the main camera, 0: the side camera; set before the modal run.
    std::uint8_t m_isMainCamera = 1;
    platform::ui::ArgbImage m_hIcon;
    platform::ui::Point m_mainViewOrigin;
    platform::ui::Point m_sideViewOrigin;
    CMainCamera m_viewCamera;
    CSideCamera m_viewSideCamera;

    // The variant's camera object.
    CMainCamera& ViewCamera();

    // Hands the camera back, unless a way of closing has done so already, and gives the gain
    // it came back with: none before the take-over, or when the view never loaded a gain.
    std::optional<int> HandBack();

  protected:
    void OnInitDialog() override;
    // Enter closes the view as the close box does: through the hand-back.
    void OnOK() override { OnCancel(); }
    void OnCancel() override;
    void OnTimer(int id) override;
    void OnPaint(platform::ui::Painter& painter) override;
    void OnLButtonDown(platform::ui::Point point) override;

  private:
    void TakeOver();
    void Apply();
    bool ViewOpened() const;
    platform::ui::Point ViewOrigin() const;
    platform::ui::Rect ViewRect();

    CameraPair& m_cameras;
    std::filesystem::path m_workDir;
    // From the take-over until the hand-back: the pair's camera is this view's. After the
    // view cameras, so that it ends before them.
    std::optional<CheckViewLoan> m_loan;
    std::optional<int> m_handedBackGain;
};

// Template 134 "Check Camera View": the brightness label, its edit and up-down, and "apply".
platform::ui::DialogTemplate CheckCameraTemplate();
