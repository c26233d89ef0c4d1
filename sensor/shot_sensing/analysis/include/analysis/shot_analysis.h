#pragma once
// The analysis of one shot on the camera's capture thread, from the trigger to the measured
// values: the burst of frames after the trigger, the ball in each frame, the speed and
// horizontal angle per frame, the frame-rate rule, the one shot speed, the partner camera's
// values and the club path with the side spin.
//
// It runs as stages in a fixed order (Measure). Each stage reads the camera (its frames,
// settings, calibration and tracked areas) and writes the shot's record (handoff/shot_record.h:
// the ball records, speed, angles, side spin, club path and the ball of the horizontal angle)
// and this object's state; of the camera it changes only what outlives the shot (the
// low-frame-rate count, a read fault) and its scratch frames. A stage that ends the analysis
// names its result and has moved the shot folder already. What reaches the end of Measure is
// a measured shot: the corrections and the hand-off continue from Shot() and Measured(). The
// main camera takes the side camera's result from the pair's channel (WaitForPartner).
//
// Seams: where the burst frames come from (BurstSource), where the lines and images go
// (ShotOutput), so tests and benchmarks run the same stages on recorded frames.
#include <cstdint>
#include <memory>
#include <optional>

#include "analysis/pixel_count_table.h"
#include "analysis/shot_measure.h"
#include "camera/main_camera.h"
#include "client/shot_timeline.h"
#include "common/side_shot_block.h"
#include "handoff/shot_handoff.h"
#include "handoff/shot_output.h"
#include "handoff/shot_record.h"

// Frames for the analysis after the trigger.
class BurstSource {
  public:
    virtual ~BurstSource() = default;
    // Reads the next camera frame into the buffer (one region), waiting as a frame read
    // waits; false when the read failed.
    virtual bool Read(unsigned char* buffer) = 0;
    // One frame's worth of waiting for the partner camera (the frame goes to the spare
    // buffer and is not used).
    virtual void WaitOneFrame(unsigned char* spare) = 0;
};

// The camera's own frames, through the camera library.
class CameraBurstSource final : public BurstSource {
  public:
    explicit CameraBurstSource(CMainCamera& camera) : m_camera(camera) {}
    bool Read(unsigned char* buffer) override;
    void WaitOneFrame(unsigned char* spare) override;

  private:
    CMainCamera& m_camera;
};

// What the measurement leaves for the corrections and the hand-off beside the shot's record,
// which holds: speed (the chosen speed, raw), HAngle (the last measured frame's, less the zero
// angle), VAngle 0, backSpin 0, sideSpin and clubPath from the club path (the side spin
// finished), ballAreaForHAngle (on the main camera its x halfway to the side camera's ball)
// and the per-frame records in balls. VerticalAngleFromViews and BackSpinFrom
// (handoff/shot_corrections.h) are the formulas the corrections apply to them.
struct ShotMeasurement {
    int clubType = CLUB_DRIVER;  // as it was when the analysis started
    int burstLength = 0;         // n: 30, 42 for Bunker
    int hand = -1;               // 1 right-handed, 0 left-handed
    int lastFrame = -1;          // the last burst frame the search examined
    int firstBallFrame = -1;     // the first frame after the trigger frame with a ball
    int ballCount = 0;           // frames with an accepted ball
    // The side camera's result, which the main camera takes from the pair's channel: its
    // horizontal angle and speed meet the main camera's own in the corrections and the side
    // spin, its ball moves the main camera's ball of the side spin halfway to it.
    float sideHAngle = SHOT_NO_VALUE;
    float sideSpeed = SHOT_NO_VALUE;
    CRectT sideBallArea;
    ClubPathPoints clubPath;
    // Wall time of the stages in milliseconds, from the trigger: the burst reads; the search
    // and the measurement with their dumps and log lines; the wait for the partner; the club
    // path and side spin. What did not run stays 0.
    struct {
        float burst = 0, search = 0, partner = 0, clubPath = 0;
    } milliseconds;
    // The same steps' ends on the process's clock, which the hand-off goes on with.
    ShotTimeline timeline;

    // What the corrections and the hand-off take of it (the timeline apart: the hand-off
    // stamps a copy of its own).
    MeasuredShot ForHandOff() const { return {clubType, burstLength, hand, sideHAngle, sideSpeed}; }
};

class ShotAnalysis {
  public:
    ShotAnalysis(CMainCamera& camera, BurstSource& source, ShotOutput& output);

    // Every stage up to the measured shot. Nothing when the shot was measured (Measured()
    // holds it); otherwise the analysis' result, the folder already moved.
    std::optional<AnalysisResult> Measure();
    // The shot's record as the stages run so far have left it.
    const ShotRecord& Shot() const { return m_shot; }
    const ShotMeasurement& Measured() const { return m_measured; }

    // --- The stages, in the order Measure runs them ---
    using Outcome = std::optional<AnalysisResult>;

    // The debug line, the shot's record started afresh, the side camera's channel emptied.
    void Start();
    // Frames 1 .. n-1 back to back, then the trigger frame as frame 0. A putt throws away
    // every other camera frame. Opens the folder (after the reads: nothing may delay them).
    Outcome ReadBurst();
    // The dumps of the frames before the trigger, shot.ini, the search window.
    void PrepareSearch();
    // The ball in each burst frame until the loop limits end the search.
    Outcome Search();
    // The ball must have risen; a putt whose ball still lies there is no shot.
    Outcome CheckAfterSearch();
    // Whether the frame shows the resting ball at its place and nothing bright just beyond its
    // rim on its left or right: a club head over the place is as bright, and wider.
    bool RestingBallAlone(const unsigned char* frame);
    Outcome ApplyFrameRateRule();
    Outcome ChooseSpeed();
    // The speed of a putt that rolls one step of the scan's grid a burst frame.
    float PuttGridStepSpeed();
    // Below this many rows a frame the scan's grid of two rows is more than 5 % of a ball's
    // step: two frames of one shot read speeds that far apart.
    static constexpr int kSlowShotRows = 40;
    // The speed of a shot that moves kSlowShotRows a burst frame: slower ones take the speed of
    // their line over the burst.
    float SlowShotSpeed();
    // A ball's speed in m/s from the pixels it moves a burst frame, at the burst's frame time.
    float SpeedOfPixelsPerFrame(float pixels);
    // Main camera: the side camera's speed, angle and ball for up to T / 2 frames.
    Outcome WaitForPartner();
    void FindClubPath();
    void ComputeSideSpin();

    // --- Steps of the search, for the tests ---

    // Searches burst frame i: the change mask against the frame before the trigger, the hand
    // (frame 0), the scan, the ball chosen and booked. Nothing while the search goes on.
    Outcome SearchFrame(int i);
    // Whether the search goes on after frame i.
    bool ContinueAfter(int i) const;
    // The golfer's side from frame 0's search: 1 right-handed, 0 left-handed.
    int DecideHand();
    // Measures the ball K of frame i against the earlier ball P of frame k (-1: the resting
    // ball). Ends the analysis on a putt whose frame speeds jump.
    Outcome MeasureFrame(int i, const CRectT& ball, const CRectT& previous, int previousFrame);

    int Hand() const { return m_hand; }
    int BallCount() const { return m_ballCount; }
    int MissCount() const { return m_missCount; }
    int FirstBallFrame() const { return m_firstBallFrame; }
    int LastFrame() const { return m_lastFrame; }
    const CRectT& SearchRect() const { return m_search; }
    const CRectT& EarliestBall() const { return m_earliest; }
    const CRectT& LastBall() const { return m_last; }
    // For tests that start the search at a later stage.
    void SetHand(int hand) { m_hand = hand; }

  private:
    struct FrameScan {
        CRectT first;   // the first candidate, on the highest row that holds one
        CRectT second;  // the iron family's second candidate, below the first
        bool found = false;
        int state = 0;  // 0 looking for the first ball, 1 for the second, 2 done
    };
    // What one probe of the scan found at a position: nothing there (the scan moves on along
    // the row), a candidate (the row is done), or the putter over a ball that has not gone.
    enum class ProbeResult { kNext, kRowDone, kEmptySwing };
    // The ball windows of a scan row, clamped: the columns they cover and their widths (the
    // edges narrow a few). Not exact when the widths do not fit or the level is not the
    // table's.
    struct RowWindows {
        static constexpr int kWidths = 8;
        int left = 1 << 30;
        int right = -(1 << 30);
        int widths[kWidths] = {};
        int widthCount = 0;
        bool exact = true;
    };

    unsigned char* Burst(int i) const;
    const unsigned char* Mask() const { return m_camera.m_workFrames[0].get(); }
    int MaskCount(const CRectT& rect, int level) const;
    bool MaskBright(CRectT window, int level, int percent) const;

    Outcome ScanFrame(int i, FrameScan& scan);
    RowWindows RowWindowsOf(const CRectT& area, bool rightHanded) const;
    // Whether no ball window of row y can be bright: the row need not be scanned.
    bool NoWindowBright(const RowWindows& windows, int y) const;
    ProbeResult TryPosition(int i, int x, int& row, FrameScan& scan);
    bool TraceShaft(int x, int y) const;
    CRectT RefineEdges(const CRectT& window) const;
    bool ChooseBall(int i, FrameScan& scan, CRectT& ball);
    void RepairMiddleBall(int i);
    Outcome BookBall(int i, const unsigned char* frame, const CRectT& ball);
    void MeasureMiddleBall(int i);
    // Speed and angle of one ball against another into the frame's record.
    void MeasureInto(int logIndex, CBall& record, const CRectT& ball, const CRectT& previous,
                     float gap);
    void WarnUncalibrated();

    Outcome EndWith(AnalysisResult result, const char* suffix);

    CMainCamera& m_camera;
    BurstSource& m_source;
    ShotOutput& m_out;
    const CWhiteNum m_p;
    const int m_club;
    const int m_sensor;
    const int m_width;
    const int m_height;
    // The pair's channel, held for the whole shot (null: the camera is not paired).
    const std::shared_ptr<SideShotBlock> m_sideResults;
    int m_n = 0;

    PixelCountTable m_counts;  // of the change mask of the frame being searched
    // Where the search's work frames may differ from 0: nothing yet when the analysis has not
    // cleared them.
    std::optional<CRectT> m_changeWritten;
    CRectT m_foundBall;  // the resting ball, as the search uses it
    CRectT m_checkArea;  // the area searched
    CRectT m_search;     // where the change mask is made: the searched area and a ball beyond
    int m_hand = -1;
    // The first ball booked: a later candidate on the other side of the rest is not the ball.
    CRectT m_earliest;
    // The latest ball booked: a ball only rises, so the scan of a later frame ends at its foot.
    CRectT m_last;
    int m_firstBallFrame = -1;
    int m_ballCount = 0;
    int m_missCount = 0;
    int m_probes = 0;
    int m_probeHits = 0;
    int m_lastFrame = -1;
    bool m_warnedUncalibrated = false;

    CBall m_sorted[ShotRecord::kBallRecords];
    ShotRecord m_shot;
    ShotMeasurement m_measured;
};

// The whole analysis of a trigger as the capture thread runs it (AnalyzeShot), on the frames of
// `source`: the shot's folder, the measurement, the corrections (their speed jitter driven by
// `milliseconds`) and the hand-off.
AnalysisResult AnalyzeShotFrom(CMainCamera& camera, BurstSource& source,
                               std::uint32_t (*milliseconds)() = &GetMilliseconds);
