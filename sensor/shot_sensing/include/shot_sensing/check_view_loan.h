#pragma once
// One of the main window's cameras lent to the check-camera view, which opens the same device
// in a camera object of its own at 480 x 480, and taken back. The camera pair makes a loan
// (CameraPair::LendMainToCheckView, LendSideToCheckView); the loan hands the camera back
// once, at its HandBack or, failing that, at its end, whatever happened in between.
//
// The lent camera (the panel's) and the view camera are borrowed: both outlive the loan.
// User-interface thread only, while the lent camera's capture thread idles and the view
// camera's runs.
//
// The view camera's region lies further out on the sensor than the panel camera's (80 pixels
// on either axis): the check points come into the view shifted by that much and go back
// shifted the other way, so that the panel camera's settings only ever hold its own positions.
#include <optional>

#include "camera/main_camera.h"

// Where one region lies against another on the sensor, and a region's size, in pixels.
struct RegionShift {
    int x = 0;
    int y = 0;
};
struct RegionSize {
    int width = 0;
    int height = 0;
};

// The check points of a camera seen from a region `shift` pixels further out on the sensor:
// every rectangle moved by the shift, its size and edit state kept.
CMainCamera::CheckPoints ShiftCheckPoints(const CMainCamera::CheckPoints& points,
                                          RegionShift shift);
// The view's check points back in the panel camera's region: `stored` (the panel camera's
// points) with the position of each point that, moved back by the shift, lies whole inside
// the region; a point that does not keeps its stored position.
CMainCamera::CheckPoints UnshiftCheckPoints(const CMainCamera::CheckPoints& view,
                                            const CMainCamera::CheckPoints& stored,
                                            RegionShift shift, RegionSize region);

// How the take-over went.
enum class CheckViewStart {
    // The lent camera's loop did not idle in time: its device stays where it is, and the view
    // camera is not opened.
    NotPaused,
    // The lent camera is closed, but the view camera's open failed: the view has no image.
    ViewNotOpened,
    // The view camera streams in check-light mode with the lent camera's check points.
    ViewOpened,
};

class CheckViewLoan {
  public:
    CheckViewLoan(CheckViewLoan&& other) noexcept;
    CheckViewLoan& operator=(CheckViewLoan&&) = delete;
    CheckViewLoan(const CheckViewLoan&) = delete;
    CheckViewLoan& operator=(const CheckViewLoan&) = delete;
    // Hands the camera back unless HandBack did.
    ~CheckViewLoan();

    CheckViewStart Start() const { return m_start; }

    // Takes the camera back, in this order: the view's check points back in the lent camera's
    // region, on both cameras (so that each file the stops below write holds the same
    // places); the view camera's loop ended, which closes the device, and its settings saved;
    // the lent camera reopened (an uncounted reopen of its index, which ends its pause) or,
    // when it was never closed, its pause ended; last the view camera's gain set on the lent
    // camera. Gives that gain, or none when the view never loaded its settings (the pause
    // failed). Only the first call does anything; a later one gives none.
    std::optional<int> HandBack();

  private:
    friend class CameraPair;
    CheckViewLoan(CMainCamera& lent, CMainCamera& view);
    // The take-over: the lent camera's loop idled, its device closed, the view opened with
    // `openView` and set to measure the lent camera's check points.
    template <class OpenView>
    void TakeOver(OpenView openView);
    // The lent camera's region start less the view camera's.
    RegionShift Shift() const;

    CMainCamera* m_lent;
    CMainCamera* m_view;
    CheckViewStart m_start = CheckViewStart::NotPaused;
    // From the take-over until the hand-back.
    bool m_held = true;
};
