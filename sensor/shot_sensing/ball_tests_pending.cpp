// The two ball tests of the tracking that the shot analysis uses, until the tracking itself
// is merged (it brings them, and this file goes).
#include "shot_sensing/main_camera.h"
#include "shot_sensing/pixel_helpers.h"

namespace {

// True when more pixels than `percent` of the window exceed `level`. The window is clamped to the
// image first, and the threshold uses the clamped size. It is passed by value, so the caller's
// rectangle is left unchanged.
bool Bright(CRectT window, int width, int height, const unsigned char* image, int level,
            int percent) {
    window.Clamp(width, height);
    return CountPixelsAbove(window, width, height, image, level) >
           PercentOf(percent, window.m_width, window.m_height);
}

}  // namespace

bool CMainCamera::IsBallAt(const CRectT* rect, int halfHeight, int halfWidth,
                           const unsigned char* image) {
    if (!image) image = m_frame.get();
    if (!image) return false;
    const CRectT& ball = rect ? *rect : m_foundBallArea;
    // The window is centred on the ball's middle. For example, ball (100,50) of width 20 with
    // halfWidth 8 and halfHeight 6 gives the window (102,54,16,12).
    const CRectT window(ball.m_x + ball.m_width / 2 - halfWidth,
                        ball.m_y + ball.m_width / 2 - halfHeight, 2 * halfWidth, 2 * halfHeight);
    return Bright(window, m_whiteNum.m_roiWidth, m_whiteNum.m_roiHeight, image,
                  m_whiteNum.m_presenceLevel, m_whiteNum.m_presencePercent);
}

bool CMainCamera::FindBall(const CRectT* searchArea, const unsigned char* image, CRectT* out) {
    if (!image) image = m_frame.get();
    if (!image || !out) return false;
    const CWhiteNum& p = m_whiteNum;
    const int W = p.m_roiWidth, H = p.m_roiHeight;
    const int club = m_clubType;
    CRectT area = searchArea ? *searchArea : GetAreaRect(club);
    area.Clamp(W, H);
    // An area clamped to less than half a point in either direction cannot be searched.
    if (area.m_width < p.m_pointWidth / 2 || area.m_height < p.m_pointHeight / 2) return false;
    const CRectT driver = GetAreaRect(CLUB_DRIVER);
    // The scan steps 4 pixels at a time, row by row, and the first candidate that passes is the
    // answer.
    for (int y = area.m_y; y < area.m_y + area.m_height; y += 4) {
        for (int x = area.m_x; x < area.m_x + area.m_width; x += 4) {
            // For clubs other than the driver, points inside the driver's area, widened by a point
            // to the left and above, are skipped.
            if (club != CLUB_DRIVER && driver.m_x - p.m_pointWidth <= x &&
                x <= driver.m_x + driver.m_width && driver.m_y - p.m_pointHeight <= y &&
                y <= driver.m_y + driver.m_height)
                continue;
            CRectT ball(x, y, p.m_ballWidth, p.m_ballHeight);
            ball.Clamp(W, H);
            if (!Bright(ball, W, H, image, p.m_whiteLevel, p.m_whitePercent)) continue;
            // Except with the bunker club, a bright spot only counts as the ball when the patches
            // to its right, left and above are dark.
            if (club != CLUB_BUNKER) {
                const int pw = p.m_pointWidth, ph = p.m_pointHeight;
                const CRectT right(ball.m_x + pw, ball.m_y, pw, ph + ph / 2);
                const CRectT left(ball.m_x - pw, ball.m_y, pw, ph + ph / 2);
                const CRectT above(ball.m_x, ball.m_y - ph, pw, ph);
                if (Bright(right, W, H, image, p.m_clearLevel, p.m_clearPercent) ||
                    Bright(left, W, H, image, p.m_clearLevel, p.m_clearPercent) ||
                    Bright(above, W, H, image, p.m_clearLevel, p.m_clearPercent))
                    continue;
            }
            ball.CopyTo(*out);
            return true;
        }
    }
    return false;
}
