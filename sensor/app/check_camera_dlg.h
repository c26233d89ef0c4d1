#pragma once
// The check-camera view (template 134): one camera of the main window, main or side, taken
// over into a 480 x 480 view while the operator sets up the lighting. The view opens the same
// device in a camera object of its own, shows its frame with the check points and their
// measured shares, sets and stores the brightness, moves check points with the mouse, and
// hands the camera back to the main window on every way of closing.
//
// The view camera's region lies 80 pixels further out on the sensor than the panel camera's
// on either axis: the check points come into the view shifted by that much and go back
// shifted the other way, so that the panel camera's settings only ever hold its own positions.
#include <cstdint>
#include <filesystem>

#include "camera/main_camera.h"
#include "platform/ui/dialog.h"

class CSorvaneDlg;

namespace dlg134 {

inline constexpr int kBrightnessLabel = 1108;
inline constexpr int kBrightness = 1109;
inline constexpr int kBrightnessSpin = 1110;
inline constexpr int kApply = 1111;

}  // namespace dlg134

inline constexpr int CHECK_VIEW_REFRESH_TIMER = 1000;

// The check points of a camera seen from a region `shift` pixels further out on the sensor:
// every rectangle moved by the shift, its size and edit state kept.
CMainCamera::CheckPoints ShiftCheckPoints(const CMainCamera::CheckPoints& points,
                                          platform::ui::Point shift);
// The view's check points back in the panel camera's region: `stored` (the panel camera's
// points) with the position of each point that, moved back by the shift, lies whole inside
// the region; a point that does not keeps its stored position.
CMainCamera::CheckPoints UnshiftCheckPoints(const CMainCamera::CheckPoints& view,
                                            const CMainCamera::CheckPoints& stored,
                                            platform::ui::Point shift, platform::ui::Size region);

class CCheckCameraDlg : public platform::ui::Dialog {
  public:
    CCheckCameraDlg(platform::ui::Toolkit& toolkit, CSorvaneDlg& owner);
    // A view still holding the camera (its run failed after the take-over) hands it back.
    ~CCheckCameraDlg() override;

    // 1: the view serves the main camera, 0: the side camera; set before the modal run.
    std::uint8_t m_isMainCamera = 1;
    platform::ui::ArgbImage m_hIcon;
    platform::ui::Point m_mainViewOrigin;
    platform::ui::Point m_sideViewOrigin;
    CMainCamera m_viewCamera;
    CSideCamera m_viewSideCamera;

    // The variant's camera object and the main window's camera of the same role.
    CMainCamera& ViewCamera();
    CMainCamera& DialogCamera();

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
    void HandBack();
    void Apply();
    platform::ui::Point ViewOrigin() const;
    platform::ui::Rect ViewRect();
    // The dialog camera's region start less the view camera's.
    platform::ui::Point RegionShift();

    CSorvaneDlg& m_owner;
    std::filesystem::path m_workDir;
    // From the take-over until the hand-back: the main window's camera is this view's.
    bool m_holdsCamera = false;
    // The pause was acknowledged and the device closed: the hand-back reopens it.
    bool m_closedDialogCamera = false;
    // The view camera's open ran (its settings are loaded), and it succeeded.
    bool m_viewLoaded = false;
    bool m_viewOpened = false;
};

// Template 134 "Check Camera View": the brightness label, its edit and up-down, and "apply".
platform::ui::DialogTemplate CheckCameraTemplate();
