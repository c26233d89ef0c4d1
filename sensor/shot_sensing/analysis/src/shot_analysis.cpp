// The shot analysis' frame: its start, the burst, the checks after the search, the frame-rate
// rule, the speed choice and the wait for the partner camera. The search is in
// shot_search.cpp, the frame measurement in shot_frame_measure.cpp, the club path in
// club_path.cpp.
#include "analysis/shot_analysis.h"

#include <ocellan/Ocellan.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/pixel_helpers.h"
#include "common/side_shot_block.h"
#include "handoff/shot_handoff.h"
#include "platform/clock.h"
#include "platform/debug_log.h"

namespace {

constexpr char kProductVersion[] = "2.0.0.70";
constexpr int kBunkerBurst = 42;
constexpr int kBurst = 30;

// Made at the camera's first analysis (its region never changes size), kept for its life.
std::uint32_t* CountStorage(CMainCamera& camera) {
    if (!camera.m_countTable) {
        const CWhiteNum& p = camera.m_whiteNum;
        camera.m_countTable = std::make_unique_for_overwrite<std::uint32_t[]>(
            PixelCountTable::Entries(p.m_roiWidth, p.m_roiHeight));
    }
    return camera.m_countTable.get();
}

}  // namespace

bool CameraBurstSource::Read(unsigned char* buffer) {
    const std::int32_t bytes = m_camera.m_whiteNum.m_roiSize;
    return DuvixGetVideoData(m_camera.m_cameraIndex, buffer, bytes, m_camera.GetVideoTimeout()) ==
           Duvix_OK;
}

void CameraBurstSource::WaitOneFrame(unsigned char* spare) {
    m_camera.GrabFrame(spare);
}

ShotAnalysis::ShotAnalysis(CMainCamera& camera, BurstSource& source, ShotOutput& output)
    : m_camera(camera),
      m_source(source),
      m_out(output),
      m_p(camera.m_whiteNum),
      m_club(camera.m_clubType),
      m_sensor(camera.m_sensorType),
      m_width(camera.m_whiteNum.m_roiWidth),
      m_height(camera.m_whiteNum.m_roiHeight),
      m_sideResults(camera.SideResults()),
      m_counts(CountStorage(camera), m_width, m_height) {
    m_measured.clubType = m_club;
}

std::optional<AnalysisResult> ShotAnalysis::Measure() {
    // Each stage's time, for the shot's trace; a few counter reads a shot.
    const double perMs = static_cast<double>(platform::clock::CounterFrequency()) / 1000;
    std::uint64_t mark = platform::clock::Counter();
    auto lap = [&](float& into) {
        const std::uint64_t now = platform::clock::Counter();
        into = perMs > 0 ? static_cast<float>((now - mark) / perMs) : 0.0f;
        mark = now;
    };
    auto& times = m_measured.milliseconds;
    ShotTimeline& timeline = m_measured.timeline;

    Start();
    Outcome end = ReadBurst();
    lap(times.burst);
    timeline.Stamp(ShotTimeline::kBurstRead);
    if (end) return end;
    PrepareSearch();
    end = Search();
    if (!end) end = CheckAfterSearch();
    if (!end) end = ApplyFrameRateRule();
    if (!end) end = ChooseSpeed();
    lap(times.search);
    timeline.Stamp(ShotTimeline::kSearched);
    if (end) return end;
    end = WaitForPartner();
    lap(times.partner);
    timeline.Stamp(ShotTimeline::kPartnerTaken);
    if (end) return end;
    FindClubPath();
    ComputeSideSpin();
    lap(times.clubPath);
    timeline.Stamp(ShotTimeline::kClubPath);
    return std::nullopt;
}

unsigned char* ShotAnalysis::Burst(int i) const {
    return m_camera.m_burstFrames.get() + static_cast<std::size_t>(i) * m_width * m_height;
}

ShotAnalysis::Outcome ShotAnalysis::EndWith(AnalysisResult result, const char* suffix) {
    m_out.Move(suffix);
    return result;
}

void ShotAnalysis::Start() {
    if (m_sensor == SENSOR_TOP_MAIN) platform::debug_log::Output("-> Start Analysis(TopMain) <-\n");
    if (m_sensor == SENSOR_TOP_SIDE) platform::debug_log::Output("-> Start Analysis(TopSide) <-\n");

    m_shot = ShotRecord();
    // The main camera must not take what the side camera published for an earlier shot.
    if (m_sensor == SENSOR_TOP_SIDE && m_sideResults) m_sideResults->Empty();

    m_n = m_club == CLUB_BUNKER ? kBunkerBurst : kBurst;
    m_measured.burstLength = m_n;
    for (CBall& ball : m_sorted) ball = CBall();
}

ShotAnalysis::Outcome ShotAnalysis::ReadBurst() {
    unsigned char* spare =
        m_camera.m_spareFrame ? m_camera.m_spareFrame.get() : m_camera.m_frame.get();
    bool failed = false;
    bool paused = false;
    for (int i = 1; i < m_n && !failed && !paused; ++i) {
        // A putt is slow: every other frame is enough, and the burst then spans the roll.
        if (m_club == CLUB_PUTTER && m_camera.m_isCapturing) {
            if (m_camera.m_isPaused) {
                paused = true;
                break;
            }
            if (!m_source.Read(spare)) {
                failed = true;
                break;
            }
        }
        if (!m_source.Read(Burst(i))) failed = true;
    }

    m_out.Open();
    m_out.Log("-> MY_PRODUCT_VERSION : %s <-\n", kProductVersion);
    if (failed) {
        m_camera.RaiseReadFault();
        return EndWith(SHOT_NONE, "---");
    }
    if (paused) return EndWith(SHOT_NONE, "---");
    std::memcpy(Burst(0), m_camera.m_frame.get(), static_cast<std::size_t>(m_width) * m_height);
    return std::nullopt;
}

void ShotAnalysis::PrepareSearch() {
    const int W = m_width, H = m_height;
    m_out.Image(m_camera.m_prevFrames[3].get(), W, H, "image_prev.bmp");
    m_out.Image(m_camera.m_prevFrames[2].get(), W, H, "image_prev_a.bmp");
    m_out.Image(m_camera.m_prevFrames[1].get(), W, H, "image_prev_b.bmp");
    m_out.Image(m_camera.m_prevFrames[0].get(), W, H, "image_prev_c.bmp");
    m_out.ShotIni();

    const int pw = m_p.m_pointWidth, ph = m_p.m_pointHeight;
    const int margin = m_p.m_ballWidth + pw;  // a ball and a point beyond the searched area
    m_checkArea = m_camera.m_trackedAreas.ballCheck;
    m_search = m_checkArea;
    if (m_search.m_x > 0) {
        m_search.m_x -= margin;
        m_search.m_width += 2 * margin;
    }
    if (m_search.m_y > 0) {
        m_search.m_y -= m_p.m_ballHeight + ph;
        m_search.m_height += 2 * (m_p.m_ballHeight + ph);
    }
    m_search.m_height += ph;

    {
        std::lock_guard lock(m_camera.m_areaLock);
        m_camera.m_trackedAreas.foundBall.m_width =
            std::max(m_camera.m_trackedAreas.foundBall.m_width, 23);
    }
    m_foundBall = m_camera.m_trackedAreas.foundBall;
    m_earliest.Set(0, 0, 0, 0);
    m_last.Set(m_checkArea.m_x, m_foundBall.m_y, pw, ph);
    m_out.Log("-> exp : %d, gai : %d, gam : %d <-\n", m_camera.m_exposure.load(),
              m_camera.m_gain.load(), m_camera.m_gamma.load());
}

ShotAnalysis::Outcome ShotAnalysis::CheckAfterSearch() {
    const int ph = m_p.m_pointHeight;
    if (m_foundBall.m_y - m_last.m_y < ph) return EndWith(SHOT_NONE, "---");
    if (m_club != CLUB_PUTTER) return std::nullopt;

    // A putt whose ball still lies in its place: the putter only passed over it. Late in a
    // slow putt's burst the putter head, no deeper than the ball, lies over the place instead.
    const int f = std::max(m_lastFrame - 1, 0);
    const unsigned char* frame = Burst(f);
    CRectT rest = m_foundBall;
    const int x = rest.m_x, y = rest.m_y, w = rest.m_width, h = rest.m_height;
    const CRectT neighbours[] = {
        {x - w, y, w, h}, {x + w, y, w, h}, {x, y - h, w, h}, {x, y + h, w, h}};
    bool stillThere = RestingBallAlone(frame);
    for (const CRectT& n : neighbours)
        stillThere = stillThere && !m_camera.IsBallAt(&n, 4, 4, frame);
    if (stillThere) {
        m_out.Log("-> captureImageIndex : %d - FindBallForReady <-\n", f);
        return EndWith(SHOT_NONE, "---");
    }

    const int pw = m_p.m_pointWidth;
    CRectT around(x - 2 * pw, y - 2 * ph, w + 4 * pw, h + 4 * ph);
    around.Clamp(m_width, m_height);
    CRectT found;
    if (m_camera.FindBall(&around, frame, &found) && std::abs(found.m_x - x) <= 4 &&
        std::abs(found.m_y - y) <= 4) {
        m_out.Log(
            "-> May Be Empty Swing - captureImageIndex : %d, foundBall.m_x : %d, "
            "foundBall.m_y : %d <-\n",
            f, found.m_x, found.m_y);
        return EndWith(SHOT_NONE, "---");
    }
    return std::nullopt;
}

bool ShotAnalysis::RestingBallAlone(const unsigned char* frame) {
    CRectT rest = m_foundBall;
    const int x = rest.m_x, y = rest.m_y, w = rest.m_width, h = rest.m_height;
    const int beyondRim = w / 2 + 4;
    const CRectT sides[] = {{x - beyondRim, y, w, h}, {x + beyondRim, y, w, h}};
    bool alone = m_camera.IsBallAt(&rest, 4, 4, frame);
    for (const CRectT& side : sides) alone = alone && !m_camera.IsBallAt(&side, 4, 2, frame);
    return alone;
}

ShotAnalysis::Outcome ShotAnalysis::ApplyFrameRateRule() {
    const float fps = m_camera.m_fpsForFrame2Frame;
    if (!(fps > 0 && fps < static_cast<float>(m_p.m_minFps) &&
          m_camera.m_reopenCount < CMainCamera::kMaxReopenRetries))
        return std::nullopt;
    m_out.Log("-> m_fpsForFrame2Frame : %f <-\n", fps);
    m_out.Move("(fps)---");
    if (++m_camera.m_lowFpsCount >= 3) {
        m_camera.m_lowFpsCount = 0;
        return SHOT_LOW_FPS;
    }
    return SHOT_NONE;
}

float ShotAnalysis::PuttGridStepSpeed() {
    // Two rows a burst frame, as the frame measurement gives a putt's speed.
    constexpr int kGridRows = 2;
    return ScaleByBand(SpeedOfPixelsPerFrame(kGridRows));
}

float ShotAnalysis::SlowShotSpeed() {
    return SpeedOfPixelsPerFrame(kSlowShotRows);
}

float ShotAnalysis::SpeedOfPixelsPerFrame(float pixels) {
    return m_camera.GetShotImageRatio() * pixels /
           static_cast<float>(FrameTimeMs(m_p.m_trackThreshold));
}

ShotAnalysis::Outcome ShotAnalysis::ChooseSpeed() {
    CBall& first = m_shot.balls[0].m_ball;
    first.m_speed = first.m_VAngle = first.m_HAngle = SHOT_NO_VALUE;

    for (int i = 0; i < m_n; ++i) m_sorted[i] = m_shot.balls[i].m_ball;
    std::sort(m_sorted, m_sorted + m_n,
              [](const CBall& a, const CBall& b) { return CompareBalls(&a, &b) < 0; });
    const SpeedChoice choice = ChooseShotSpeed(std::span<const CBall>(m_sorted, m_n), m_ballCount,
                                               m_club == CLUB_PUTTER, PuttGridStepSpeed());
    m_shot.speed = choice.speed;
    if (choice.frameGap) {
        m_out.Log("-> Frame Gap - fMaxSpeed : %f, fSecondSpeed : %f <-\n", choice.gapFirst,
                  choice.gapSecond);
        return EndWith(SHOT_NONE, "---");
    }
    // Frame steps are whole rows of the scan's grid; the ball's line over the burst is measured
    // to a fraction of a pixel. A putt always rolls slowly, and takes no speed boost: its roll
    // is measured as it is. Faster shots keep the frames' speed, which the grid barely moves.
    const bool putter = m_club == CLUB_PUTTER;
    if (m_shot.speed != SHOT_NO_VALUE && (putter || m_shot.speed < SlowShotSpeed())) {
        const float pixels =
            RollPixelsPerFrame(std::span<const CBalls>(m_shot.balls, m_n), m_checkArea.m_y);
        if (pixels > 0) {
            const float speed = SpeedOfPixelsPerFrame(pixels);
            if (putter)
                m_out.Log("-> Putt Roll - balls : %d, pixels per frame : %f, speed : %f <-\n",
                          m_ballCount, pixels, speed);
            else
                m_out.Log(
                    "-> Slow Shot Line - balls : %d, pixels per frame : %f, speed : %f, "
                    "frames' speed : %f <-\n",
                    m_ballCount, pixels, speed, m_shot.speed);
            m_shot.speed = speed;
        }
    }
    m_shot.VAngle = 0.0f;
    if (m_shot.HAngle != SHOT_NO_VALUE) m_shot.HAngle = m_shot.HAngle - m_camera.m_zeroAngle;
    return std::nullopt;
}

ShotAnalysis::Outcome ShotAnalysis::WaitForPartner() {
    if (m_sensor != SENSOR_TOP_MAIN || !m_camera.m_partnerCamera) return std::nullopt;
    const int rounds = m_p.m_trackThreshold / 2;
    if (rounds > 0 && m_club == CLUB_PUTTER) {
        // The side camera reports a right-handed putt; a left-handed one needs nothing of it.
        if (m_hand != 1) return std::nullopt;
        m_out.Log("-> Putting - Right Hands Use Cam2 - HAngleTopSide : %f, speedTopSide : %f <-\n",
                  m_measured.sideHAngle, m_measured.sideSpeed);
        return EndWith(SHOT_NONE, "---");
    }
    if (!m_sideResults) return std::nullopt;
    SideShotBlock& results = *m_sideResults;
    auto take = [this, &results] {
        SideShotValues side;
        if (!results.TakeIfComplete(side)) return false;
        m_measured.sideHAngle = side.HAngle;
        m_measured.sideSpeed = side.speed;
        side.ballArea.CopyTo(m_measured.sideBallArea);
        return true;
    };
    // The side camera often publishes while this camera still searches: values already there
    // are taken without a frame read. Each round waits a frame's time for the publication,
    // which ends the wait at once, then reads the frame that came meanwhile: the reads pace
    // the wait (nothing spins) and keep the library's ring drained. After the last one the
    // block is looked at once more.
    const auto frameTime = std::chrono::microseconds(
        m_p.m_trackThreshold > 0 ? 1'000'000 / m_p.m_trackThreshold : 1'000);
    for (int round = 0; round < rounds; ++round) {
        if (take()) return std::nullopt;
        if (results.WaitUntilComplete(frameTime) && take()) return std::nullopt;
        m_source.WaitOneFrame(m_camera.m_spareFrame.get());
    }
    if (rounds > 0) take();
    return std::nullopt;
}

AnalysisResult CMainCamera::AnalyzeShot() {
    CameraBurstSource source(*this);
    return AnalyzeShotFrom(*this, source);
}

AnalysisResult AnalyzeShotFrom(CMainCamera& camera, BurstSource& source,
                               std::uint32_t (*milliseconds)()) {
    // The operator's correction values as they are now: a save from the main window during
    // the shot must not mix old and new values into one shot.
    const CorrectionSettings settings = camera.GetCorrectionSettings();
    ShotFolder folder(camera);
    ShotAnalysis shot(camera, source, folder);
    if (const auto end = shot.Measure()) return *end;
    // Measured: shot.Shot() holds the raw values, shot.Measured() the partner's values and the
    // rest of the shot's state, and the folder still has its time name.
    ShotTimeline timeline = shot.Measured().timeline;
    MeasuredShot measured = shot.Measured().ForHandOff();
    measured.timeline = &timeline;
    return CorrectAndHandOff(camera, shot.Shot(), measured, settings, folder, milliseconds);
}
