// The club's path through the ball, from where the club head was just before the trigger and
// just after impact, and the side spin it gives the ball.
#include <cstring>

#include "analysis/shot_analysis.h"
#include "common/pixel_helpers.h"

namespace {

// The club head window of the path search.
constexpr int kHeadWidth = 12;
constexpr int kHeadHeight = 16;
constexpr int kPathDiffLevel = 13;

struct HeadSearch {
    int fromColumn;  // the search runs from the image's edge away from the golfer towards the ball
    int columnLimit;
    bool rightHanded;
    int firstRow;  // rows from here upwards (down the index)
    int rowLimit;  // while r > rowLimit
};

// The first head-sized box of change, column by column from the side away from the golfer,
// each column from the lowest row up. (-1, -1) when there is none. A right-hander stands on
// the image's left (the target is up) and the search starts at the right edge, a
// left-hander's at the left: it meets the head's toe first, before the heel and the shaft
// on the golfer's side.
void FindHead(const PixelCountTable& counts, const HeadSearch& search, int threshold, int& outX,
              int& outY) {
    outX = outY = -1;
    const int step = search.rightHanded ? -1 : 1;
    for (int cx = search.fromColumn;
         search.rightHanded ? cx > search.columnLimit : cx < search.columnLimit; cx += step) {
        for (int r = search.firstRow; r > search.rowLimit; --r) {
            CRectT box(cx, r, kHeadWidth, kHeadHeight);
            box.Clamp(counts.Width(), counts.Height());
            if (counts.Count(box) > threshold) {
                outX = box.m_x;
                outY = box.m_y;
                return;
            }
        }
    }
}

}  // namespace

void ShotAnalysis::FindClubPath() {
    ClubPathPoints& path = m_measured.clubPath;
    path = ClubPathPoints();
    if (m_club == CLUB_PUTTER) return;

    const int W = m_width, H = m_height;
    const int pw = m_p.m_pointWidth, ph = m_p.m_pointHeight, bh = m_p.m_ballHeight;
    const bool rightHanded = m_hand == 1;
    const CRectT& rest = m_foundBall;
    unsigned char* mask = m_camera.m_workFrames[0].get();
    unsigned char* difference = m_camera.m_workFrames[2].get();
    const std::size_t bytes = static_cast<std::size_t>(W) * H;

    // Start: the club head in the oldest and the newest of the four frames before the trigger,
    // below the ball's top.
    std::memset(mask, 0, bytes);
    std::memset(difference, 0, bytes);
    const CRectT belowRest(0, rest.m_y, W, H - rest.m_y);
    DiffMask(kPathDiffLevel, mask, difference, m_camera.m_prevFrames[0].get(),
             m_camera.m_prevFrames[3].get(), belowRest, W, H);
    ClearRect(CRectT(rest.m_x, rest.m_y, pw, ph), difference, W, H);
    m_counts.Build(difference, m_p.m_pathStartLevel);
    FindHead(m_counts,
             {rightHanded ? W : 0, rightHanded ? rest.m_x : rest.m_x + rest.m_width, rightHanded,
              rest.m_y + 2 * ph, rest.m_y},
             PercentOf(kHeadWidth, kHeadHeight, m_p.m_pathStartPercent), path.startX, path.startY);
    m_out.ImageWithin(difference, W, H, belowRest, "image_club_path_first_image.bmp");

    // End: the club head after impact, in the frame that the side-spin setting names (or
    // frame 1), above the resting ball and below the flying one.
    int o = m_shot.balls[1].m_ball.m_speed != SHOT_NO_VALUE ? 1 : -1;
    const int chosen = m_camera.m_secondImgIndexForSideSpin;
    if (chosen >= 0 && chosen <= 2 && m_shot.balls[chosen].m_ball.m_speed != SHOT_NO_VALUE)
        o = chosen;
    if (o >= 0) {
        const CRectT flying = m_shot.balls[o].m_ball.m_ballArea;
        std::memset(mask, 0, bytes);
        std::memset(difference, 0, bytes);
        const CRectT belowFlying(0, flying.m_y, W, H - flying.m_y);
        DiffMask(kPathDiffLevel, mask, difference, m_camera.m_prevFrames[0].get(), Burst(o),
                 belowFlying, W, H);
        // Neither ball is the club.
        ClearRect(CRectT(rest.m_x + 2, rest.m_y, pw - 4, ph), difference, W, H);
        ClearRect(CRectT(flying.m_x + 1, flying.m_y, pw - 1, bh + ph), difference, W, H);
        ClearRect(CRectT(flying.m_x - pw, flying.m_y, pw, bh + ph), difference, W, H);
        ClearRect(CRectT(flying.m_x + pw, flying.m_y, pw, bh + ph), difference, W, H);
        m_counts.Build(difference, m_p.m_pathEndLevel);
        FindHead(m_counts,
                 {rightHanded ? W : 0, rightHanded ? flying.m_x : flying.m_x + flying.m_width,
                  rightHanded, rest.m_y - ph / 2, flying.m_y + ph},
                 PercentOf(kHeadWidth, kHeadHeight, m_p.m_pathEndPercent), path.endX, path.endY);
        m_out.ImageNamed(difference, W, H, belowFlying, "image_club_path_second_image_%d.bmp", o);
    }

    // A bunker shot takes the sand with it: no path to be seen.
    if (m_club == CLUB_BUNKER) path = ClubPathPoints();
}

void ShotAnalysis::ComputeSideSpin() {
    float angle = m_shot.HAngle;
    CRectT ball = m_shot.ballAreaForHAngle;
    if (m_sensor == SENSOR_TOP_MAIN) {
        const CRectT& side = m_measured.sideBallArea;
        if (side.m_x > 0 && side.m_y > 0) {
            ball.m_x = (side.m_x + ball.m_x) / 2;
            m_shot.ballAreaForHAngle.m_x = ball.m_x;
        }
        if (m_measured.sideHAngle != SHOT_NO_VALUE && m_club != CLUB_PUTTER) {
            m_out.Log("-> HAngle Adj - HAngleTemp : %f, HAngleTopSide : %f <-\n", angle,
                      m_measured.sideHAngle);
            angle = static_cast<float>((m_measured.sideHAngle + angle) * 0.5);
        }
    }

    const ClubPathPoints& path = m_measured.clubPath;
    const SideSpinResult result = SideSpinFromPath(path, angle, m_shot.speed, ball, m_height);
    if (result.crossed) {
        m_out.Log("-> side spin - m_ballAreaForHAngle.m_x : %d, x : %f <-\n", ball.m_x,
                  result.crossX);
        m_out.Line(result.pathLine);
    }
    if (result.adjusted) m_out.Line("-> Side Spin Adj(Slice/Hook) <-\n");

    m_shot.clubPath = result.clubPath;
    m_shot.sideSpin = FinishSideSpin(result.spin, result.clubPath, m_club == CLUB_DRIVER);
    m_out.Log("-> side spin - startX : %d, startY : %d, endX : %d, endY : %d <-\n", path.startX,
              path.startY, path.endX, path.endY);
}
