#pragma once
// One camera of the sensor program: its frame buffers, settings, detection parameters,
// tracking state, the operator's adjustments and its capture thread. A shot's values are not
// the camera's: the analysis makes them as a record of their own (handoff/shot_record.h), the
// corrections give a corrected copy and the hand-off consumes it, all on the capture thread;
// the side camera's result reaches its partner through the pair's channel (SideResults). The
// main window holds the main camera and the side camera (CSideCamera) by value; the
// check-camera view holds a pair of its own.
//
// The camera's state is in public fields, which the stages of the shot road read (and the
// tracking, which keeps it, writes); the main window reads them and changes them through named
// operations (here and in the camera pair). Whatever the user-interface thread and the capture
// threads (this camera's and its partner's) share is either an atomic scalar or guarded by one
// of the camera's locks, so the fields keep their plain-field use without a data race:
// - scalars (flags, counters, settings) are std::atomic and read and written as they are;
//   where several of them must change as one, a lock makes them one update: m_trackingLock for
//   the tracking state of the ready handshake;
// - the operator's correction values are one CorrectionSettings, taken and changed only as a
//   whole under a lock of their own (GetCorrectionSettings, EditCorrectionSettings);
// - the club areas and check points, which the settings load and the mouse editing write
//   while the capture thread reads them, are copied under m_areaLock;
// - the found-ball, trigger and ball-check rectangles have one writer, the capture thread,
//   which writes them under m_areaLock and reads them freely; others use GetTrackedAreas;
// - the current frame m_frame and the history belong to the capture thread; others read the
//   frame it published through m_frameSnapshot, and the capture thread asks m_frameSnapshot
//   before it writes a buffer it may have published (frame_snapshot.h);
// - the detection parameters m_whiteNum are written by the open alone, under m_areaLock,
//   while no capture loop runs; readers on threads other than the open's copy them under it.
//
// Threads: Open, Reopen, Stop, StopBriefly, PauseCapture, the settings operations and the
// club-area edits run on the user-interface thread; CaptureLoop runs on the camera's own
// thread, and so does everything it calls (the tracking and the shot analysis). The owner
// stops the camera before destroying it; the destructor stops it too, so a thread never
// outlives its object. What the main window does to its two cameras together (the start-up,
// the club choice, the stop) is the camera pair's (shot_sensing/camera_pair.h).
//
// The class is declared here, in the camera stage, once. The camera stage defines its open,
// loop, controls, settings, calibration and fault; the tracking stage (sensor/shot_sensing/
// tracking) defines the tracking, club-area, check-point and handshake operations, the
// analysis stage AnalyzeShot and the hand-off stage SaveShotIni. The capture loop reaches the
// stages above it only through m_steps (camera/camera_steps.h).
//
// The camera library is reached only through its public header; the camera stage links the
// library (a test program, a stand-in that exports the same functions).
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "camera/correction_settings.h"
#include "camera/frame_snapshot.h"
#include "camera/result_callback.h"
#include "camera/shot_store.h"
#include "common/sensor_records.h"
#include "common/sensor_types.h"
#include "platform/thread.h"

class CameraSteps;
class SideShotBlock;

// An x, y pair that both threads read and write; each coordinate is written whole.
struct SharedPoint {
    std::atomic<std::int32_t> x{0};
    std::atomic<std::int32_t> y{0};
};

// The frames-per-second counters of a camera (CountFrames, CountReadyFrames): the capture
// thread counts, the main window shows the rates. Of every tracked frame, and of the frames in
// which the ready ball stays: the frames counted since the tick, the tick (the second it
// began), and the count of the last full second.
struct FrameRateCounters {
    std::atomic<int> frameCount{0};
    std::atomic<int> frameCountTick{0};
    std::atomic<int> framesPerSecond{0};
    std::atomic<int> readyFrameCount{0};
    std::atomic<int> readyFrameTick{0};
    std::atomic<int> readyFramesPerSecond{0};
};

class CMainCamera {
  public:
    static constexpr int kBurstFrames = 42;
    static constexpr int kHistoryFrames = 4;
    static constexpr int kWorkFrames = 4;
    static constexpr int kClubAreas = 5;
    static constexpr int kUpperCheckPoints = 6;
    static constexpr int kLowerCheckPoints = 4;
    static constexpr int kPathSize = 512;
    static constexpr int kMaxReopenRetries = 5;
    // The small speeds the corrections add to a shot, one after the other, so that equal shots
    // do not report equal speeds.
    static constexpr float kSpeedJitter[16] = {0.25f, 0.09f, 0.31f, 0.22f, 0.15f, 0.17f,
                                               0.34f, 0.02f, 0.26f, 0.06f, 0.37f, 0.19f,
                                               0.12f, 0.28f, 0.04f, 0.33f};
    // How long a stop waits for the capture loop: a shot's analysis and its hand-off, whose
    // send to the golf client waits up to 10 s for the answer, end well inside it.
    static constexpr std::uint32_t kLoopStopBoundMs = 30000;
    // Outside the close the window's thread waits for a capture loop at most this long at a
    // time: a loop held in a long read (the read's own limit grows with the exposure) must not
    // freeze the window.
    static constexpr std::uint32_t kBriefStopBoundMs = 1000;
    // The program's exit code when a camera object must go while its loop still runs.
    static constexpr int kExitCaptureLoopLeftRunning = 1;

    CMainCamera();
    // Stops a capture loop that still runs (without saving), then frees the buffers.
    virtual ~CMainCamera();
    CMainCamera(const CMainCamera&) = delete;
    CMainCamera& operator=(const CMainCamera&) = delete;

    // --- Open, reopen, stop (camera_open.cpp) ---

    // Opens the main camera ("Grelva Omk136MC-A") for the role and starts its capture loop on
    // processor n - 1. The first open allocates the frame buffers for the role's region and
    // reads "./setting.bmp" as the reference image; later opens reuse them, and an open whose
    // role needs another region size than the buffers have is refused. Creates the client
    // shared memory before any camera is looked for. A failed open leaves no loop running,
    // clears m_runCapture and saves the settings.
    bool Open(const char* workDir, int sensorType);
    // Opens the same camera index again and restarts its stream, without a new thread; clears
    // the pause and the status. A counted retry fails after kMaxReopenRetries of them.
    bool Reopen(bool countRetry);
    // The close's stop: ends the capture loop (it closes the camera), joins its thread, saves
    // the settings. The loop is waited for what is left of m_loopStopBoundMs, counted over
    // every stop of this loop, so that a loop is waited for its bound once in all. A loop still
    // running then is left with a debug line and the settings are saved all the same; the
    // object's destruction then ends the process, as the camera cannot be freed under its loop.
    void Stop();
    // A stop outside the close (the window's camera retry): as Stop, but the loop is waited for
    // at most `boundMs` (no more than kBriefStopBoundMs), and not at all when it outlived an
    // earlier stop: it is only looked at.
    void StopBriefly(std::uint32_t boundMs = kBriefStopBoundMs);
    // The last stop gave up on the loop: it still ran when the stop's wait ended.
    bool LoopOutlivedStop() const { return m_loopOutlivedStop; }
    // Makes the loop idle so that another object can take the device: sets m_isPaused and
    // waits until the loop has seen it between two reads (at most about one read timeout, and
    // never longer than kBriefStopBoundMs or m_loopStopBoundMs). True when the loop is idle or none
    // runs; the taker may then close the camera.
    bool PauseCapture();

    // --- The capture loop and frame reads (capture_loop.cpp) ---

    // The body of the capture thread. Returns 0.
    static unsigned CaptureLoop(CMainCamera* camera);
    // Moves the history one frame on: m_prevFrames[3] becomes the current frame. The buffers
    // move rather than the frames, so m_frame then holds what the next read overwrites.
    void ShiftHistory();
    // Zeroes the current frame, the burst, the history and the scratch frames.
    void ClearBuffers();
    // One frame into `buffer` (m_frame when null), for the shot analysis: true without a read
    // while not capturing, false while paused. A failed read is a camera fault: the first of
    // a run of failed reads writes the fault line (CameraError), and every failed read backs
    // off as the capture loop does before it returns false. A good read ends the run.
    bool GrabFrame(unsigned char* buffer = nullptr);
    // The camera's reads have failed since its last good read (or since its stream started):
    // a fault that did not end the process (no relauncher) and is not over. Any thread.
    bool ReadFaulted() const { return m_readFault; }
    // The number the process gave the capture thread of the last open (0: none started).
    std::uint32_t CaptureThreadId() const { return m_captureThreadId; }
    // A failed read (capture thread): the first of a run raises the camera fault of kind
    // CAMERA_ERROR_GRAB (CameraError: its line, and the relauncher), the others only keep the
    // run going, so that a camera that is gone is one fault however often it is read.
    void RaiseReadFault();
    // What the golf client's camera query reports as missing: no stream for this object, a
    // stop of its loop under way (a loop that outlived its stop streams for nobody), or a read
    // fault that is not over. Any thread.
    bool CameraMissing() const;
    // The wait of a frame read in milliseconds: 20 x the exposure control value + 5000, or -1
    // without a camera.
    int GetVideoTimeout();

    // --- Camera controls and the club areas (main_camera.cpp) ---

    int GetGain();
    // Stores the gain and sets it in the camera; in auto gain with the auto-exposure limit 480.
    void SetGain(int gain);
    void SetVFlip(int flip);
    void SetHFlip(int flip);
    // The club area of a club type (CLUB_CURRENT: m_clubType), the moved copy while the region
    // is moved. Any type but driver, iron, rough and bunker gives the putter area.
    CRectT GetAreaRect(int clubType = CLUB_CURRENT);
    // The main window's edits of a club area as set up (the settings' rectangle; the moved
    // copy follows at the next region move), each under m_areaLock while the capture thread
    // reads the areas: the top-left corner where a drag starts, the size it drags to, and the
    // reset to four zero edges. The club type is CLUB_DRIVER .. CLUB_BUNKER or CLUB_CURRENT;
    // any other value changes nothing. The next settings save stores the edit.
    void SetClubAreaOrigin(int clubType, int x, int y);
    void SetClubAreaSize(int clubType, int width, int height);
    void ResetClubArea(int clubType);

    // --- The main window's set-up of this camera (camera_setup.cpp) ---
    // User-interface thread, while the capture thread runs.

    // "Brightness" applied: the gain, the role's default exposure and gamma, both flips off,
    // each sent to the camera in that order (exposure, gain, gamma, vertical and horizontal
    // flip), then the settings saved.
    void ApplyBrightness(int gain);
    // The start position moved by (dx, dy) on the sensor, or back to the base start: the
    // camera told the new start (the region base plus m_cameraPosition), the settings saved.
    void MoveCameraPosition(int dx, int dy);
    void ResetCameraPosition();

    // --- The operator's correction values (correction_settings.cpp) ---

    // The correction values as one copy: any thread.
    CorrectionSettings GetCorrectionSettings() const;
    // Changes the correction values as one set: `edit` gets them and changes those it changes,
    // under their lock, so a shot takes all of its changes or none; it must not call the
    // camera. Not saved here.
    void EditCorrectionSettings(const std::function<void(CorrectionSettings&)>& edit);

    // --- Settings file and reference image (camera_settings.cpp) ---

    void LoadSettings();
    // Every key in one rewrite of the file; both flips are written as 0.
    void SaveSettings();
    void SaveGain();
    // The current frame becomes the reference image, kept in "./setting.bmp" (main camera) or
    // "./setting_side.bmp" (every other role).
    void SaveReferenceImage();

    // --- Camera fault (camera_fault.cpp) ---

    // Appends the fault line to "./camera.txt" and restarts the program through the
    // relauncher; returns only when the relauncher could not be started.
    void CameraError(int kind);

    // --- Ball tracking and the shot trigger (tracking stage: tracking.cpp, roi_moves.cpp) ---
    // All of it runs on the capture thread.

    // The per-frame step: the setup modes, the club-area detection while it runs, otherwise
    // the tracking, which on a trigger runs the shot analysis. 1, or SHOT_LOW_FPS.
    int ProcessFrame();
    // Finds the ball in the search area (null: the current club area) of the image (null:
    // m_frame). With `out` a found ball goes there and nothing else changes. Without, the
    // tracking takes it: the ball must also sit where the region move put it, the found-ball,
    // ball-check and trigger rectangles follow it, and its trigger window must be dark. A
    // miss with no search area given zeroes the three rectangles.
    bool FindBall(const CRectT* searchArea = nullptr, const unsigned char* image = nullptr,
                  CRectT* out = nullptr);
    // Whether the ball still lies at the centre of the rectangle (null: m_trackedAreas.foundBall):
    // the 2 hw x 2 hh window there is bright at the presence level in the image (null: m_frame).
    bool IsBallAt(const CRectT* rect, int halfHeight, int halfWidth,
                  const unsigned char* image = nullptr);
    // Whether what is bright at the ball's place in m_frame reaches past the ball on its left
    // and on its right: the club head lies over the place, the ball has gone.
    bool IsBallPlaceCovered();
    // The area the shot analysis watches above a ball found at `ball`, for the club type,
    // clamped to the region.
    CRectT BallCheckAreaFor(const CRectT& ball, int clubType);
    // Whether something bright (the club) is in the window (null: m_trackedAreas.trigger), at the
    // level of the club type; the window is clamped in place.
    bool IsTriggered(CRectT* window, int clubType);
    // Region moves: back to the base start; to the "view front" start; onto the found ball.
    void ResetRoi();
    void MoveRoiToStart();
    void CenterRoiOnBall();
    // The frames-per-second counters: of every tracked frame, and of the frames in which the
    // ready ball stays.
    void CountFrames();
    void CountReadyFrames();

    // --- Ready handshake and the golf-client reports (tracking stage: ready_handshake.cpp,
    // club_reports.cpp)

    // This camera holds the ball ready; the main camera reports SENSOR_READY once its partner
    // holds it on the same club type, and restarts both when the club types differ.
    void NotifyReady();
    // The ball is no longer ready here; SENSOR_NOT_READY goes out as the club type's rule says.
    void NotifyNotReady();
    // The club areas holding a ball, to the golf client when the combination changed (main
    // camera only); stored in m_clubAreaFlags in every case.
    void NotifyClubAreas(std::uint8_t driver, std::uint8_t iron, std::uint8_t rough,
                         std::uint8_t bunker);
    // A detected club type to m_resultCallback (main camera only): horizontal angle
    // SHOT_NO_VALUE, the club type in the vertical angle.
    void ReportClubType(int clubType);

    // --- Club-area detection (tracking stage: club_areas.cpp) ---

    // Whether a ball lies in the club area of the type, on m_frame, without side effects.
    bool ScanAreaForBall(int clubType);
    // 1 starts the detection, 0 turns it off; the area counters and flags restart from 0.
    void SetClubAreaDetection(int value);

    // --- Check points (tracking stage: check_lights.cpp) ---

    // The six upper points on their grid.
    void LayoutCheckLights();
    // The grid again, every point let go, the upper points out of the display.
    void ResetCheckLights();
    // Measures every point on the current frame (capture thread, check-light mode).
    void CheckLights();
    // The brightest point-sized spot around the clicked area, in the latest published frame;
    // the result is left as it is when no spot is bright enough. Any thread.
    void FindBallRect(const CRectT& clickedArea, CRectT& result);
    // Every picked point (m_state 2) let go (1).
    void ReleaseCheckPoints();
    // A click at (x, y) in region coordinates while the points are edited
    // (check_point_edits.cpp). With a point picked (the last of upper 0 .. 5 then lower 0 .. 3; in
    // the ball direction only the markers upper 0 and 3, lower 0 and 1 count), that point is
    // centred on the click, let go and refined: a marker snaps to its object's edge (FitAreaRect),
    // another point to the brightest spot around it (FindBallRect). With none picked, every
    // point taking part (m_state above 0) whose rectangle holds the click, edges included,
    // is picked.
    void EditCheckPointsAt(int x, int y, bool ballDirection);
    // Snaps the upper point 0 or 3, or the lower point 0 or 1, of this camera to the edge of
    // the bright object it lies on, in the latest published frame; every other rectangle is
    // left alone. Any thread.
    void FitAreaRect(CRectT* point);

    // --- The shot analysis (analysis and hand-off stages) ---

    // Writes "shot.ini" of the shot folder (handoff: shot_ini.cpp).
    void SaveShotIni(const char* shotFolderName);
    // The burst after a trigger, its measurement, corrections and hand-off (analysis:
    // shot_analysis.cpp). The tracking reaches it through m_steps.
    AnalysisResult AnalyzeShot();

    // --- What other threads read of the capture thread's work ---

    // The capture thread publishes every frame it read here; the panels, the click searches
    // and the reference image read it, never m_frame.
    void PublishFrame();
    // The found-ball, trigger and ball-check rectangles as one consistent copy. The capture
    // thread is their only writer and writes them under m_areaLock; other threads copy them
    // through here.
    struct TrackedAreas {
        CRectT foundBall;
        CRectT trigger;
        CRectT ballCheck;
    };
    TrackedAreas GetTrackedAreas() const;
    // The ten check points, rectangles and lights, as one consistent copy: the capture thread
    // measures the lights and the mouse editing moves the points, both under m_areaLock.
    struct CheckPoints {
        CRectT upperRects[kUpperCheckPoints];
        CCheckLight upperLights[kUpperCheckPoints];
        CRectT lowerRects[kLowerCheckPoints];
        CCheckLight lowerLights[kLowerCheckPoints];
    };
    CheckPoints GetCheckPoints() const;
    // The ten rectangles of `points` (their lights are left as measured), under m_areaLock.
    void SetCheckPointRects(const CheckPoints& points);

    // --- Image scale and calibration of the shot measurement (camera_calibration.cpp) ---

    // Millimetres a pixel, for the speed; a putt halves it, and on the two shot cameras
    // divides it by 2.24 too.
    float GetShotImageRatio();
    // The scale that m_imageRatio is measured against: 2.07 on the shot cameras, else 2.42.
    float GetImageRatioConstant();
    // The calibration save of the main window: the meter value and the scale made from it.
    void SetMeter(int meter);
    // The zero-angle line {W / 2, 103, 246, 0}, moved with the region's content.
    CRectT GetZeroAngleRect();
    // The zero-angle calibration from the ball-direction markers (top: upper point 3,
    // bottom: lower point 1, left: upper point 0, right: lower point 0): the zero angle from
    // the line top to bottom, the meter from their row difference dy (42 x 189 / dy on the
    // two shot cameras, 67 x 189 / dy on others), the widths left and right of the
    // zero-angle line; saved. Refused (false, nothing changed) unless the bottom marker lies
    // below the top one: level markers would divide by zero and swapped ones would make
    // every speed negative.
    bool CalibrateZeroAngle();
    // Rescales the rectangle's x about the zero-angle line from this camera's calibration
    // widths into the partner's; nothing without a partner. An own width of 0 counts as 1e-7,
    // and a position that then lies beyond the int range is held at its end.
    void CorrectPositionByPartner(CRectT* rectangle);

    // --- Members ---

    // Capture thread, frame buffers and counters.
    platform::Thread m_captureThread;
    std::atomic<std::uint8_t> m_isAnalysing{0};
    std::unique_ptr<unsigned char[]> m_frame;        // W x H, the current frame
    std::unique_ptr<unsigned char[]> m_burstFrames;  // kBurstFrames x W x H
    std::array<std::unique_ptr<unsigned char[]>, kHistoryFrames> m_prevFrames;  // oldest first
    std::array<std::unique_ptr<unsigned char[]>, kWorkFrames> m_workFrames;
    std::unique_ptr<unsigned char[]> m_referenceImage;
    std::unique_ptr<unsigned char[]> m_spareFrame;
    std::atomic<int> m_clubAreaCount[4] = {-1, -1, -1, -1};
    std::atomic<std::uint8_t> m_clubAreaFlags[4] = {0, 0, 0, 0};
    std::atomic<int> m_readyCount{-1};
    std::atomic<int> m_emptyCount{-1};
    std::atomic<int> m_lostCount{-1};

    // Camera settings and run state.
    std::atomic<int> m_exposure{1000};
    std::atomic<int> m_gain{300};
    std::atomic<int> m_gamma{50};
    std::atomic<int> m_vflip{1};
    std::atomic<int> m_hflip{1};
    std::atomic<std::uint8_t> m_runCapture{1};
    std::uint32_t m_loopStopBoundMs = kLoopStopBoundMs;  // tests shorten it
    std::atomic<int> m_cameraIndex{-1};
    std::atomic<std::uint8_t> m_isCapturing{0};
    std::atomic<std::uint8_t> m_isPaused{0};
    std::atomic<int> m_status{0};  // 9 after a low-frame-rate fault
    std::atomic<int> m_clubType{CLUB_DRIVER};

    // Areas and tracking results.
    CRectT m_clubAreas[kClubAreas][2];  // driver, iron, rough, bunker, putter: as set up, moved
    // The found-ball, trigger and ball-check rectangles: the capture thread writes them under
    // m_areaLock and reads them freely; others copy them (GetTrackedAreas).
    TrackedAreas m_trackedAreas;
    FrameRateCounters m_frameRates;
    std::atomic<float> m_fpsForFrame2Frame{0.0f};  // averaged over 200 frame reads
    std::atomic<int> m_lowFpsCount{0};
    std::atomic<int> m_ballState{BALL_EMPTY};

    // The check points, under m_areaLock where threads share them.
    CheckPoints m_checkPoints;

    // Modes, paths, links and parameters.
    std::atomic<std::uint8_t> m_checkLightMode{0};
    std::atomic<std::uint8_t> m_viewFront{0};
    std::atomic<std::uint8_t> m_clubAreaEditMode{0};
    char m_workDir[kPathSize] = {};
    SharedPoint m_cameraPosition;  // added to the region origin
    char m_settingFile[kPathSize] = {};
    // The main window's result callbacks, each with its context (in place of a bare
    // function, so that the receiver needs no global).
    ResultCallbackSlot m_resultCallback;
    ResultCallbackSlot m_resultCallback2;
    std::atomic<int> m_meterForImageRatio{67};
    std::atomic<float> m_imageRatio{2.4f};
    std::atomic<int> m_sensorType{SENSOR_TOP_MAIN};  // set by the open
    std::atomic<int> m_isReady{0};
    // The main camera's: SENSOR_READY went to the client and no SENSOR_NOT_READY since, so
    // that no not-ready follows a ready the client never got. Under the tracking locks.
    std::atomic<bool> m_readyPosted{false};
    std::atomic<CMainCamera*> m_partnerCamera{nullptr};
    // The channel of the pair this camera belongs to, through which the side camera hands the
    // main camera its result of a shot (common/side_shot_block.h); null while unpaired. A shot
    // holds it while it is analysed, so the channel outlives a pair that goes meanwhile.
    std::shared_ptr<SideShotBlock> SideResults() const;
    CWhiteNum m_whiteNum;  // filled by the open
    std::atomic<std::uint8_t> m_roiMoved{0};
    std::atomic<float> m_zeroAngle{0.0f};
    std::atomic<float> m_leftImageWidthFromTeePosition{0.0f};
    std::atomic<float> m_rightImageWidthFromTeePosition{0.0f};
    SharedPoint m_roiShift;
    std::atomic<std::uint8_t> m_ballDirectionMode{0};
    std::atomic<int> m_clubAreaDetection{0};
    std::atomic<int> m_clubNumber{0};
    std::atomic<int> m_reopenCount{0};

    // The settings beside the operator's correction values (those are m_correctionSettings).
    std::atomic<int> m_secondImgIndexForSideSpin{2};
    // The entry of kSpeedJitter the next shot's speed takes; capture thread.
    int m_speedJitterIndex = 0;
    std::atomic<int> m_autoGain{0};
    std::atomic<int> m_isRightHand{-1};
    std::atomic<int> m_driverReady{0};

    // --- Beyond the camera's own fields ---

    // What the open and the loop call of the stages above the camera (camera_steps.h):
    // UntrackedSteps() until the owner gives the camera the road's. Set it before the open.
    CameraSteps* m_steps;
    // The latest frame for readers beside the capture thread (PublishFrame).
    FrameSnapshot m_frameSnapshot;
    // When set, the trigger calls this in place of m_steps' analysis: tests drive every analysis
    // outcome with it. Set it before the capture loop starts.
    std::function<AnalysisResult(CMainCamera&)> m_analyzeShotOverride;
    // The shot analysis' pixel counts (a summed-area table of the region), made at the first
    // analysis and kept for the object's life.
    std::unique_ptr<std::uint32_t[]> m_countTable;
    // The shot folder's log lines and image dumps until the shot is handed over.
    ShotStore m_shotStore;
    // Guards the club areas and the check points (rectangles and lights) where the
    // user-interface thread and the capture thread both touch them, the capture thread's
    // writes of the found-ball, trigger and ball-check rectangles, and the open's write of
    // m_whiteNum.
    mutable std::mutex m_areaLock;
    // Makes this camera's tracking state one update: m_isReady, m_ballState, m_readyCount and
    // m_emptyCount change only under it (the tracking step, the ready handshake of either
    // camera, the main window's club choice), and a change that spans both cameras holds both
    // cameras' locks (TrackingStateLock). Readers that only show a value need not take it.
    mutable std::mutex m_trackingLock;

  protected:
    // What the main and the side camera's opens differ in.
    struct CameraRole {
        const char* modelName;
        const char* referenceImage;
        const char* settingFile;
        bool createsClientSharedMemory;
        bool propertyLineHasCount;
        int processorFromTop;  // 1: processor n - 1
        const char* threadName;
        const char* affinityError;
    };
    static const CameraRole kMainRole;
    static const CameraRole kSideRole;

    bool OpenAs(const CameraRole& role, const char* workDir, int sensorType);

  private:
    // The tracking's parts of ProcessFrame (tracking.cpp, club_areas.cpp).
    int TrackBall();
    // One frame of the tracking under the tracking locks of this camera and `partner` (null
    // without one): its result, or kTriggered when the shot is to be analysed.
    static constexpr int kTriggered = -1;
    int TrackBallStep(CMainCamera* partner);
    // NotifyReady and NotifyNotReady with the tracking locks held.
    void NotifyReadyLocked(CMainCamera* partner);
    void NotifyNotReadyLocked(CMainCamera* partner);
    static void PostNotReady(CMainCamera& main);
    int DetectClubAreas();
    // Runs the analysis of a trigger and sets the state by its result.
    int AnalyzeTrigger();
    // While its ball is ready the side camera keeps the pair's channel empty, so that the main
    // camera never takes a result of an earlier shot.
    void EmptySideResults();
    // FindBall's tracking use of a ball the scan found.
    bool TakeFoundBall(const CRectT& ball, int clubType);
    void SetTrackedAreas(const CRectT& foundBall, const CRectT& trigger, const CRectT& ballCheck);
    void ClearTrackedAreas();

    // The set-up rectangle of the club type's area (CLUB_CURRENT: m_clubType), or null for a
    // value that names none. Under m_areaLock.
    CRectT* ClubAreaAsSetUp(int clubType);

    bool AllocateBuffers(int width, int height);
    void ReadReferenceImage(const char* file);
    int FindCamera(const CameraRole& role, int count);
    // What an open and a reopen both send before frames flow, so that the stream starts on
    // this camera's settings whichever of the two started it: region, fixed controls, start
    // position, exposure, gain, gamma and flips, then the stream.
    void StartStreaming();
    bool StartCaptureThread(const CameraRole& role);
    bool FailOpen();
    // Waits until no loop holds the camera: while the loop runs, until it has closed the
    // camera; without a loop, closes a camera that a reopen left streaming.
    void WaitForCameraClosed();
    // Ends the loop of an earlier open and closes a camera it left streaming, waiting for the
    // loop at most `boundMs` and what is left of its bound, or `outlivedMs` for a loop that
    // outlived the last stop. False when the loop still runs (m_loopOutlivedStop then says so).
    bool EndLoopOfLastOpen(std::uint32_t boundMs, std::uint32_t outlivedMs);
    // The stop of Stop and StopBriefly: waits at most `boundMs` and what is left of the bound.
    void StopWithin(std::uint32_t boundMs, std::uint32_t outlivedMs);
    // What is left of m_loopStopBoundMs for the current loop (platform::kInfinite: no limit).
    std::uint32_t LoopWaitLeft() const;
    // How long the next end of the loop waits for it: `outlivedMs` once it outlived a stop,
    // else `boundMs` and no more than what is left.
    std::uint32_t LoopWait(std::uint32_t boundMs, std::uint32_t outlivedMs) const;
    // Ends the loop and closes a camera it left streaming, waiting at most boundMs for the
    // loop (platform::kInfinite: without limit). False when the loop still runs.
    bool EndCaptureLoopWithin(std::uint32_t boundMs);
    // At destruction: a loop that outlived the stop gets one more step; if it still runs, the
    // process ends here with a debug line.
    void EndCaptureLoopForGood();
    std::size_t FrameBytes() const;
    std::string SettingsPath() const;

    // After a failed read: the current frame as it was before the history moved on.
    void RestoreCurrentFrame();
    // The loop tells the user-interface thread about a closed camera or a seen pause.
    void NotifyLoopState();
    bool LoopRunning() const;
    // The pause after a failed read, through the program's clock: a device that is gone fails
    // every read at once. Ends early once the loop is to end.
    void BackOffAfterFault();
    // m_whiteNum as one copy, for threads other than the open's.
    CWhiteNum WhiteNumCopy() const;

    friend void PairCameras(CMainCamera& main, CMainCamera& side,
                            const std::shared_ptr<SideShotBlock>& sideResults);

    std::uint32_t m_captureThreadId = 0;  // a number the process gives each capture thread
    bool m_loopOutlivedStop = false;      // the last stop gave up on the loop
    std::uint32_t m_loopWaitedMs = 0;     // the stops that gave up on this loop waited so long
    int m_bufferWidth = 0;                // the region size the buffers were allocated for
    int m_bufferHeight = 0;
    std::atomic<std::uint8_t> m_pauseSeen{0};
    // The capture loop's and GrabFrame's reads have failed since the last good read of the
    // camera, or since the stream started: the fault's line is written. Set by the capture
    // thread, cleared by it and by an open or reopen.
    std::atomic<bool> m_readFault{false};
    std::mutex m_loopStateMutex;
    std::condition_variable m_loopStateChanged;
    // The operator's correction values, one set: copied and changed only under
    // m_correctionLock (the settings load, the main window's adjustments, a shot's copy), so
    // that one shot never takes some values of one change and some of the next.
    mutable std::mutex m_correctionLock;
    CorrectionSettings m_correctionSettings;
    // Set by PairCameras, which may run while the capture loops run: under m_pairLock.
    mutable std::mutex m_pairLock;
    std::shared_ptr<SideShotBlock> m_sideResults;
};

// The side camera: opens "Grelva Omk136MC-B", keeps "setting_top_side.ini" and
// "./setting_side.bmp", runs its loop on processor n - 2, and leaves the client shared memory
// to the main camera.
class CSideCamera : public CMainCamera {
  public:
    CSideCamera() = default;
    bool Open(const char* workDir, int sensorType);
};

// Makes each camera the other's partner: the ready handshake, the side camera's values for
// the main camera's analysis and the position correction work across the two from then on.
// `sideResults` is the pair's channel for the side camera's values.
void PairCameras(CMainCamera& main, CMainCamera& side,
                 const std::shared_ptr<SideShotBlock>& sideResults);

// Holds the tracking locks (m_trackingLock) of two cameras together, so that the tracking
// state of both changes as one update. Both are taken at once, so two threads that lock the
// same pair from either end never deadlock. Not while holding either lock already.
class TrackingStateLock {
  public:
    // The camera and its partner as it is paired now (the camera alone without one).
    explicit TrackingStateLock(CMainCamera& camera);
    TrackingStateLock(CMainCamera& first, CMainCamera& second);
    TrackingStateLock(const TrackingStateLock&) = delete;
    TrackingStateLock& operator=(const TrackingStateLock&) = delete;

    // The partner whose lock is held, or null: the only partner the holder may touch.
    CMainCamera* Partner() const { return m_partner; }

  private:
    CMainCamera* m_partner;
    std::unique_lock<std::mutex> m_first;
    std::unique_lock<std::mutex> m_second;
};
