#pragma once
// The main window's two cameras as the window works them: the start-up of the pair, the club
// choice (by the golf client's club number or by the window's club list), the retry of a
// failed start, the stop, and the set-up steps the window takes on one of the two. Each is
// one named operation, written once, which the window and the tests both call; the window
// itself never writes a camera's fields. What a camera does alone (a gain, a club-area edit,
// a reopen) stays the camera's own operation (camera/main_camera.h).
//
// The pair borrows its cameras: they are the owner's (the window holds them by value) and
// outlive the pair. Every operation runs on the user-interface thread, one at a time, while
// both capture threads run; each returns when its work is done (Start after both opens,
// SelectClub and SelectClubType after their two waits of 100 ms, Stop after both capture
// loops have ended), so a dialog handler calls them directly. Where an operation must let the
// capture threads take in one change before the next (the club choice, the start of the light
// check, "view front"), it waits 100 ms, always through platform::clock::SleepOnWallClock: on
// the wall clock whatever the simulated bus's clock does, and on a test's time source, which
// runs and counts the waits.
//
// "putter.txt" in the working directory keeps the putter choice across a restart of the
// program: the client's putter request makes it, any other club request and the stop delete
// it, and the start-up puts both cameras back on the putter when it is there.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "camera/main_camera.h"
#include "camera/result_callback.h"
#include "common/side_shot_block.h"
#include "shot_sensing/check_view_loan.h"

inline constexpr char PUTTER_CHOICE_FILE[] = "putter.txt";

// What the start-up found.
struct PairStart {
    bool mainOpened = false;
    bool sideOpened = false;
    // "putter.txt" was there: both cameras are on the putter, club-area detection off.
    bool putterRestored = false;
};

// Which of the pair's cameras an operation on one camera works on.
enum class PairCamera { Main, Side };

// The four set-up modes of a camera's panel; each camera is always in exactly one.
enum class SetupMode { Game, CheckLight, BallDirection, ClubArea };

// What one step of a camera's light check did.
enum class LightCheckState {
    // The four lower check points were lit: the gain raised by 8 and saved; the check ends.
    Raised,
    // Not lit yet: the gain raised by 4; the check goes on with another step.
    Stepping,
    // Not lit, and 4 more would pass the limit of 360: the gain stays; the check ends.
    AtLimit,
};
struct LightCheckResult {
    LightCheckState state;
    int gain;  // the camera's gain after the step
};

class CameraPair {
  public:
    // Gives both cameras the shot road's steps (shot_sensing/shot_road_steps.h).
    CameraPair(CMainCamera& main, CSideCamera& side);
    CameraPair(const CameraPair&) = delete;
    CameraPair& operator=(const CameraPair&) = delete;

    CMainCamera& Main() { return m_main; }
    CSideCamera& Side() { return m_side; }

    // The start-up, in this order: the main camera opened as SENSOR_TOP_MAIN, `onMain` into its
    // first result slot; the side camera opened as SENSOR_TOP_SIDE; the main camera's
    // m_autoGain, m_isRightHand, m_secondImgIndexForSideSpin and m_driverReady copied to the
    // side camera; `onSide` into the side camera's second slot (its first stays empty); the
    // two paired (PairCameras); the side camera's settings saved, so that its file carries
    // the copied values; last the putter choice of "putter.txt". The pairing gives both cameras
    // the pair's channel for the side camera's result of a shot. A camera that did not open
    // is paired and given its callback all the same: the window retries its open later with
    // Stop and Open, which keep them.
    PairStart Start(const char* workDir, ShotResultCallback onMain, ShotResultCallback onSide);

    // The golf client's club request (SENSOR_SET_CLUB with the club number in lParam), in this
    // order: "putter.txt" deleted; both cameras' club type by the number taken as unsigned,
    // 0 CLUB_DRIVER, 1 to 11 CLUB_IRON, 12 CLUB_PUTTER (and "putter.txt" made, empty), any
    // other value (a negative one too) leaving the type as it is; both cameras' m_clubNumber
    // set to the number whatever its value; then the club choice below. The window runs the
    // "game mode" action of both panels first and shows the club type after.
    void SelectClub(std::int64_t clubNumber);
    // A club request is queued for the window (any thread). Each request only sets the club,
    // and applying one holds the window for 200 ms: one that a newer queued request supersedes
    // is skipped, so a flood of them cannot freeze the window.
    void NoteClubRequest();
    // The window takes a queued club request: true when it is the newest one (no other is
    // queued behind it), which SelectClub then applies; false when it is superseded.
    bool TakeClubRequest();

    // The window's club list: CLUB_DRIVER .. CLUB_BUNKER becomes both cameras' club type (any
    // other value, such as no selection, leaves it), then the club choice below.
    void SelectClubType(int clubType);

    // Stops the main camera and then the side camera (each: its capture loop ended, which
    // closes the camera, and its settings saved), then deletes "putter.txt".
    void Stop();

    // --- What the window does to one camera of the pair (camera_pair_setup.cpp)

    CMainCamera& Camera(PairCamera which);

    // The retry of a start that failed or of a camera that faulted: nothing at all while the
    // library sees fewer than two cameras (nullopt); otherwise both cameras stopped briefly
    // (each saves its settings; the two stops together wait at most
    // CMainCamera::kBriefStopBoundMs, and a loop that outlived an earlier stop is not waited
    // for again) and opened again, main first, as at the start-up. The callbacks, the partner
    // link and the values the start-up copied stay as they are.
    std::optional<PairStart> Reopen(const char* workDir);

    // The camera's side of a switch to a set-up mode: every check point that takes part is
    // let go; the mode's byte set and the other two cleared (game mode: all three clear); the
    // settings loaded again (in the ball-direction mode they hold that mode's check points)
    // and, in every mode but the ball direction, the upper points laid out on their grid;
    // the six upper points let go; and, on a camera that is open, its gain set again.
    void EnterSetupMode(PairCamera which, SetupMode mode);

    // The region at its "view front" start (true) or at the tee (false); the capture thread
    // moves it at its next frame.
    void SetViewFront(PairCamera which, bool front);

    // Whether all four lower check points were lit at the capture thread's last measure.
    bool LowerCheckLightsLit(PairCamera which);

    // --- The light check: the gain raised step by step until the lower check points are lit
    // (camera_pair_light_check.cpp). The window times the steps; a step still due is stopped
    // before a start or a "view front" switch, so that it does not run on the old state.

    // The check's start: a wait of 100 ms, the region back at the tee, the light-check gain
    // 210 set in the camera. Gives the camera's gain.
    int StartLightCheck(PairCamera which);
    // One step, by the lower check points' last measure: lit, the light-check gain raised by
    // 8, set and saved (Raised); else raised by 4 and set (Stepping), unless that passes 360,
    // when the camera keeps its gain (AtLimit).
    LightCheckResult StepLightCheck(PairCamera which);
    // The operator's "view front" switch: a wait of 100 ms, then the region at the front start
    // or back at the tee (SetViewFront). Looking at the front, the light-check gain is the
    // camera's gain, which is set again.
    void ViewFront(PairCamera which, bool front);
    // Where the camera's light check stands.
    int LightCheckGain(PairCamera which) const;

    // --- The check-camera view's loan of one camera (camera_pair_check_view.cpp)

    // The main camera lent to `view`, a camera object of the check view, which opens it as
    // SENSOR_CHECK_VIEW; the side camera to `view`, which opens it as the side camera's.
    CheckViewLoan LendMainToCheckView(CMainCamera& view, const char* workDir);
    CheckViewLoan LendSideToCheckView(CSideCamera& view, const char* workDir);

    // --- What the window sets on both cameras alike, each camera saved (camera_pair_setup.cpp)

    // The scan type: -1 both hands, 1 right, 0 left.
    void SetHandedness(int isRightHand);
    // The ready speed of the driver: 0 slow, 1 fast.
    void SetDriverReady(int driverReady);
    // The operator's correction values changed by `edit` (CMainCamera::EditCorrectionSettings),
    // the main camera first, then the side camera. Each camera keeps its own values of what
    // `edit` leaves alone.
    void EditCorrectionSettings(const std::function<void(CorrectionSettings&)>& edit);

  private:
    // How long a wait lets the capture threads take in a change before the next one.
    static constexpr std::uint32_t kCaptureChangeWaitMs = 100;
    // The one way the pair's operations wait for the capture threads.
    static void WaitForCaptureThreads();
    int& LightCheckGainOf(PairCamera which);

    // The club choice once the type is set: a wait of 100 ms, so that both capture threads see
    // the new type; the club-area detection of the main and then the side camera started, or
    // turned off for the putter (by the main camera's type), with its counters and flags
    // cleared; another 100 ms; both cameras' tracking from an empty tee (ball state empty,
    // ready and empty counters 0).
    void ApplyClubChoice();
    void SetClubType(int clubType);
    // Both cameras on the putter with the detection off, when "putter.txt" can be read.
    bool RestorePutterChoice();
    std::string PutterChoiceFile() const;

    CMainCamera& m_main;
    CSideCamera& m_side;
    // The side camera's result of each shot on its way to the main camera's analysis: the side
    // camera's hand-off publishes it, the main camera's analysis takes it.
    const std::shared_ptr<SideShotBlock> m_sideResults = std::make_shared<SideShotBlock>();
    std::atomic<int> m_queuedClubRequests{0};
    // The light check's gain of the main and of the side camera. At the limit it is past the
    // camera's gain.
    int m_lightCheckGain1 = 0;
    int m_lightCheckGain2 = 0;
};
