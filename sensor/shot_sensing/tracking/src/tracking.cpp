// Ball tracking and the shot trigger: the per-frame step of the capture thread, the ball
// search in the current club area, the presence and trigger tests, the frame counters.
#include "camera/camera_steps.h"
#include "camera/main_camera.h"
#include "common/pixel_helpers.h"
#include "common/sensor_helpers.h"
#include "common/side_shot_block.h"
#include "platform/debug_log.h"
#include "saturating_counter.h"
#include "tracking/ball_scan.h"

namespace dl = platform::debug_log;

namespace {

// Each tracked frame moves a counter by this much; the thresholds are multiples of it.
constexpr int kCountStep = 4;
// The presence test looks at a 6 x 6 window at the ball's centre.
constexpr int kPresenceHalfSize = 3;
// Where the region move puts the ball's top: this many rows above the region's bottom.
constexpr int kBallRowsAboveBottom = 80;
constexpr int kBunkerBallRowsAboveBottom = 30;
// Margins of the area the analysis searches, left and right and at the top.
constexpr int kCheckAreaSideMargin = 40;
constexpr int kCheckAreaTopMargin = 64;
constexpr int kBunkerCheckAreaTopMargin = 52;

}  // namespace

int CMainCamera::ProcessFrame() {
    if (!m_frame) return 1;
    if (m_checkLightMode) {
        if (m_viewFront)
            MoveRoiToStart();
        else
            ResetRoi();
        CheckLights();
        return 1;
    }
    if (m_clubAreaEditMode || m_ballDirectionMode) {
        ResetRoi();
        return 1;
    }
    if (m_clubType != CLUB_PUTTER && m_clubAreaDetection > 0) return DetectClubAreas();
    return TrackBall();
}

int CMainCamera::TrackBall() {
    {
        // The partner's thread and the main window change the tracking state too: each frame
        // works on one consistent state and leaves one. Not over the analysis, which waits
        // for the partner's frames.
        TrackingStateLock lock(*this);
        const int result = TrackBallStep(lock.Partner());
        if (result != kTriggered) return result;
    }
    return AnalyzeTrigger();
}

int CMainCamera::TrackBallStep(CMainCamera* partner) {
    const int T = m_whiteNum.m_trackThreshold;
    const int pw = m_whiteNum.m_pointWidth;
    const int ph = m_whiteNum.m_pointHeight;

    if (m_ballState != BALL_READY) {
        m_lostCount = 0;
        NotifyNotReadyLocked(partner);
        if (FindBall()) {
            AddSaturating(m_readyCount, kCountStep);
            m_emptyCount = 0;
        } else {
            AddSaturating(m_emptyCount, kCountStep);
            m_readyCount = 0;
        }
    } else {
        if (!m_roiMoved) {
            // The region is not on the ball (the main window moved it): look for it afresh.
            ResetRoi();
            m_ballState = BALL_EMPTY;
            m_readyCount = 0;
            m_emptyCount = 0;
            return 1;
        }
        EmptySideResults();
        NotifyReadyLocked(partner);
        // A fast ball can leave the trigger window behind within one frame while the club
        // head, as bright as the ball, comes over its place: that frame is the ball leaving.
        if (IsTriggered(nullptr, m_clubType) ||
            !IsBallAt(nullptr, kPresenceHalfSize, kPresenceHalfSize) || IsBallPlaceCovered()) {
            AddSaturating(m_emptyCount, kCountStep);
            m_readyCount = 0;
        } else {
            AddSaturating(m_readyCount, kCountStep);
            m_emptyCount = 0;
            // Follow a ball that settles a little; whether it is found here does not matter,
            // the presence test at its (possibly updated) place does.
            CRectT search(m_trackedAreas.foundBall.m_x - 2 * pw,
                          m_trackedAreas.foundBall.m_y - 2 * ph,
                          m_trackedAreas.foundBall.m_width + 4 * pw,
                          m_trackedAreas.foundBall.m_height + 4 * ph);
            search.Clamp(m_whiteNum.m_roiWidth, m_whiteNum.m_roiHeight);
            FindBall(&search);
            if (IsBallAt(nullptr, kPresenceHalfSize, kPresenceHalfSize)) {
                m_lostCount = 0;
            } else {
                AddSaturating(m_lostCount, kCountStep);
                if (m_lostCount > 3 * T) {
                    AddSaturating(m_emptyCount, kCountStep);
                    m_readyCount = 0;
                }
            }
        }
    }

    if (m_emptyCount > T / 2) ResetRoi();
    if (m_readyCount >= T / 2) CenterRoiOnBall();
    if (m_readyCount >= T) m_ballState = BALL_READY;
    if (m_emptyCount >= T) {
        m_ballState = BALL_EMPTY;
        SetClubAreaDetection(m_clubType == CLUB_PUTTER ? 0 : 1);
        return 1;
    }
    if (m_ballState != BALL_READY) return 1;
    if (m_readyCount != 0) {
        CountReadyFrames();
        return 1;
    }
    // The ball left its place or the club entered the trigger window in this very frame.
    return kTriggered;
}

int CMainCamera::AnalyzeTrigger() {
    m_isAnalysing = 1;
    const AnalysisResult analysis =
        m_analyzeShotOverride ? m_analyzeShotOverride(*this) : m_steps->AnalyzeShot(*this);
    m_isAnalysing = 0;

    int result = 1;
    {
        TrackingStateLock lock(*this);
        switch (analysis) {
            case SHOT_MEASURED:
                dl::Output("-> 공이 날라갔다. <-\n");
                m_ballState = BALL_SHOT;
                m_readyCount = 0;
                m_emptyCount = 0;
                break;
            case SHOT_EMPTY_SWING:
                // Still ready; the ready counter is 0, so the ball is counted in again from the
                // next frame on.
                dl::Output("-> 빈스윙 이거나 빛이 깜박였다. <-\n");
                m_ballState = BALL_READY;
                break;
            case SHOT_LOW_FPS:
                dl::Output("-> LOW FPS <-\n");
                m_ballState = BALL_EMPTY;
                m_readyCount = 0;
                m_emptyCount = 0;
                result = SHOT_LOW_FPS;
                break;
            default:
                dl::Output("-> 공이 안보인다. <-\n");
                m_ballState = BALL_EMPTY;
                m_readyCount = 0;
                m_emptyCount = 0;
                break;
        }
    }
    ClearBuffers();
    return result;
}

void CMainCamera::EmptySideResults() {
    if (m_sensorType != SENSOR_TOP_SIDE) return;
    if (const std::shared_ptr<SideShotBlock> results = SideResults()) results->Empty();
}

bool CMainCamera::FindBall(const CRectT* searchArea, const unsigned char* image, CRectT* out) {
    if (!m_frame) return false;
    const int club = m_clubType;  // the main window may change it meanwhile: read once

    const BallScan scan = MakeBallScan(m_whiteNum, image ? image : m_frame.get(), club, club,
                                       GetAreaRect(CLUB_DRIVER));
    CRectT ball;
    bool found = ScanForBall(
        scan, searchArea ? *searchArea : BallPositionsIn(GetAreaRect(club), m_whiteNum), ball);
    if (found && out) {
        ball.CopyTo(*out);
        return true;
    }
    if (found && !out) found = TakeFoundBall(ball, club);
    if (!found && !searchArea) ClearTrackedAreas();
    return found;
}

bool CMainCamera::TakeFoundBall(const CRectT& ball, int club) {
    const CWhiteNum& p = m_whiteNum;
    const int W = p.m_roiWidth;
    const int H = p.m_roiHeight;
    const int pw = p.m_pointWidth;
    const int ph = p.m_pointHeight;

    if (m_roiMoved) {
        // A moved region put the ball at a known place; anything elsewhere is not it.
        const int top =
            H - (club == CLUB_BUNKER ? kBunkerBallRowsAboveBottom : kBallRowsAboveBottom);
        if (ball.m_x < W / 2 - pw || ball.m_x > W / 2 + pw || ball.m_y < top - ph ||
            ball.m_y > top + ph)
            return false;
    }

    SetTrackedAreas(ball, TriggerWindowAbove(ball, W, H), BallCheckAreaFor(ball, club));
    // The club or something bright is already in the trigger window: not a ball to wait on.
    return !IsTriggered(nullptr, club);
}

CRectT CMainCamera::BallCheckAreaFor(const CRectT& ball, int club) {
    const CWhiteNum& p = m_whiteNum;
    const int W = p.m_roiWidth;
    const int H = p.m_roiHeight;
    const int ph = p.m_pointHeight;
    const bool checkView = m_sensorType == SENSOR_CHECK_VIEW;
    const int side = checkView ? 0 : kCheckAreaSideMargin;
    const int top =
        checkView ? 0 : (club == CLUB_BUNKER ? kBunkerCheckAreaTopMargin : kCheckAreaTopMargin);
    CRectT ballCheck;
    switch (club) {
        case CLUB_BUNKER:
            ballCheck.Set(side, top, W - 2 * side, GetAreaRect(CLUB_BUNKER).m_y - ph - top);
            break;
        case CLUB_IRON:
        case CLUB_ROUGH:
            ballCheck.Set(side, top, W - 2 * side, ball.m_y - top - 4);
            break;
        case CLUB_DRIVER:
            ballCheck.Set(side, 0, W - 2 * side, ball.m_y - 4);
            break;
        default:  // CLUB_PUTTER: the area the putter head and the ball cross
            ballCheck.Set(ball.m_x + p.m_ballWidth / 2 - p.m_putterCheckWidth / 2,
                          ball.m_y - p.m_putterCheckHeight - 4, p.m_putterCheckWidth,
                          p.m_putterCheckHeight);
            break;
    }
    ballCheck.Clamp(W, H);
    return ballCheck;
}

bool CMainCamera::IsBallAt(const CRectT* rect, int halfHeight, int halfWidth,
                           const unsigned char* image) {
    if (!image) image = m_frame.get();
    if (!image) return false;
    const CRectT& ball = rect ? *rect : m_trackedAreas.foundBall;
    // The centre row uses the width too: ball rectangles are square.
    const CRectT window(ball.m_x + ball.m_width / 2 - halfWidth,
                        ball.m_y + ball.m_width / 2 - halfHeight, 2 * halfWidth, 2 * halfHeight);
    return IsWindowBright(window, m_whiteNum.m_roiWidth, m_whiteNum.m_roiHeight, image,
                          m_whiteNum.m_presenceLevel, m_whiteNum.m_presencePercent);
}

bool CMainCamera::IsBallPlaceCovered() {
    const CRectT& ball = m_trackedAreas.foundBall;
    const int w = ball.m_width;
    if (w <= 0) return false;
    const CRectT left(ball.m_x - w, ball.m_y, w, ball.m_height);
    const CRectT right(ball.m_x + w, ball.m_y, w, ball.m_height);
    return IsBallAt(&left, kPresenceHalfSize, kPresenceHalfSize) &&
           IsBallAt(&right, kPresenceHalfSize, kPresenceHalfSize);
}

bool CMainCamera::IsTriggered(CRectT* window, int clubType) {
    if (!m_frame) return false;
    const int W = m_whiteNum.m_roiWidth;
    const int H = m_whiteNum.m_roiHeight;
    CRectT tested;
    if (!window || window == &m_trackedAreas.trigger) {
        std::lock_guard lock(m_areaLock);
        m_trackedAreas.trigger.Clamp(W, H);
        tested = m_trackedAreas.trigger;
    } else {
        window->Clamp(W, H);
        tested = *window;
    }
    const TriggerLevel trigger = TriggerLevelFor(m_whiteNum, clubType);
    return IsWindowBright(tested, W, H, m_frame.get(), trigger.level, trigger.percent);
}

void CMainCamera::SetTrackedAreas(const CRectT& foundBall, const CRectT& trigger,
                                  const CRectT& ballCheck) {
    std::lock_guard lock(m_areaLock);
    foundBall.CopyTo(m_trackedAreas.foundBall);
    trigger.CopyTo(m_trackedAreas.trigger);
    ballCheck.CopyTo(m_trackedAreas.ballCheck);
}

void CMainCamera::ClearTrackedAreas() {
    std::lock_guard lock(m_areaLock);
    m_trackedAreas.foundBall.Set(0, 0, 0, 0);
    m_trackedAreas.trigger.Set(0, 0, 0, 0);
    m_trackedAreas.ballCheck.Set(0, 0, 0, 0);
}

CMainCamera::TrackedAreas CMainCamera::GetTrackedAreas() const {
    std::lock_guard lock(m_areaLock);
    return m_trackedAreas;
}

namespace {

// Frames of the current second; at the first frame of a new second the count of the last
// one becomes the rate.
void CountFrame(std::atomic<int>& count, std::atomic<int>& tick, std::atomic<int>& perSecond) {
    count.fetch_add(1);
    const std::uint32_t now = GetMilliseconds();
    if (tick == 0) {
        tick = static_cast<int>(now);
    } else if (now - static_cast<std::uint32_t>(tick.load()) >= 1000) {
        tick = static_cast<int>(now);
        perSecond = count.load();
        count = 0;
    }
}

}  // namespace

void CMainCamera::CountFrames() {
    CountFrame(m_frameRates.frameCount, m_frameRates.frameCountTick, m_frameRates.framesPerSecond);
}

void CMainCamera::CountReadyFrames() {
    CountFrame(m_frameRates.readyFrameCount, m_frameRates.readyFrameTick,
               m_frameRates.readyFramesPerSecond);
}
