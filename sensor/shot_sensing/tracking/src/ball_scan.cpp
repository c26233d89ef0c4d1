#include "tracking/ball_scan.h"

#include <cstdint>

#include "ball_window_counts.h"
#include "common/pixel_helpers.h"
#include "common/sensor_types.h"

namespace {

constexpr int kScanStep = 4;
constexpr int kEdgeStep = 4;
constexpr int kEdgeProbeWidth = 2;
constexpr int kEdgeProbeHeight = 10;

bool InWidenedDriverArea(const BallScan& scan, int x, int y) {
    const CRectT& d = scan.driverArea;
    const CWhiteNum& p = *scan.parameters;
    // In 64 bits: the areas come from a settings file and may hold anything.
    return std::int64_t{d.m_x} - p.m_pointWidth <= x && x <= std::int64_t{d.m_x} + d.m_width &&
           std::int64_t{d.m_y} - p.m_pointHeight <= y && y <= std::int64_t{d.m_y} + d.m_height;
}

// Nothing bright right of, left of or above the ball window, tested in that order.
bool SurroundingsClear(const BallScan& scan, const CRectT& ball) {
    const CWhiteNum& p = *scan.parameters;
    const int pw = p.m_pointWidth;
    const int ph = p.m_pointHeight;
    const CRectT windows[] = {
        CRectT(ball.m_x + pw, ball.m_y, pw, ph + ph / 2),
        CRectT(ball.m_x - pw, ball.m_y, pw, ph + ph / 2),
        CRectT(ball.m_x, ball.m_y - ph, pw, ph),
    };
    for (const CRectT& window : windows)
        if (IsWindowBright(window, scan.width, scan.height, scan.image, p.m_clearLevel,
                           p.m_clearPercent))
            return false;
    return true;
}

// Moves the ball's left edge and cuts its width where 2-pixel probes across its upper part
// come out dark, so the rectangle hugs the ball rather than the 4-pixel scan grid.
void RefineEdges(const BallScan& scan, CRectT& ball) {
    const CWhiteNum& p = *scan.parameters;
    const int pw = p.m_pointWidth;
    const int emptyBelow = PercentOf(2, p.m_ballHeight, p.m_edgePercent);
    auto empty = [&](int column) {
        CRectT probe(column, ball.m_y + p.m_edgeProbeOffset, kEdgeProbeWidth, kEdgeProbeHeight);
        probe.Clamp(scan.width, scan.height);
        return CountPixelsAbove(probe, scan.width, scan.height, scan.image, p.m_edgeLevel) <
               emptyBelow;
    };

    for (int c = ball.m_x + p.m_ballWidth / 3; c > ball.m_x - pw; c -= kEdgeStep) {
        if (!empty(c)) continue;
        const int moved = ball.m_x - c;
        if (0 < moved && moved < pw / 3) ball.m_x = c;
        break;
    }
    // The right edge lies past the ball's body: a first probe that is already dark crossed
    // only the rim of a ball that starts further right, and says nothing of its width.
    const int firstRight = ball.m_x + p.m_ballWidth / 3;
    for (int c = firstRight; c < ball.m_x + 2 * pw; c += kEdgeStep) {
        if (!empty(c)) continue;
        const int width = c - ball.m_x;
        if (c > firstRight && 0 < width && width < pw / 3 + pw) ball.m_width = width;
        break;
    }
}

}  // namespace

BallScan MakeBallScan(const CWhiteNum& parameters, const unsigned char* image, int areaClub,
                      int cameraClub, const CRectT& driverArea) {
    BallScan scan;
    scan.parameters = &parameters;
    scan.image = image;
    scan.width = parameters.m_roiWidth;
    scan.height = parameters.m_roiHeight;
    scan.excludeDriverArea = areaClub != CLUB_DRIVER;
    scan.driverArea = driverArea;
    scan.bunkerRules = cameraClub == CLUB_BUNKER;
    return scan;
}

bool ScanForBall(const BallScan& scan, CRectT area, CRectT& ball) {
    const CWhiteNum& p = *scan.parameters;
    const int W = scan.width;
    const int H = scan.height;
    area.Clamp(W, H);
    if (area.m_width < p.m_pointWidth / 2 || area.m_height < p.m_pointHeight / 2) return false;
    if (scan.areaBrightLimit >= 0 &&
        CountExceeds(area, W, H, scan.image, p.m_whiteLevel, scan.areaBrightLimit))
        return false;

    const int right = area.m_x + area.m_width;
    const int bottom = area.m_y + area.m_height;
    // The last grid column: the counts need go no further right than its window.
    const int lastColumn = area.m_x + (area.m_width - 1) / kScanStep * kScanStep;
    BallWindowCounts counts(scan.countWindowsAlone ? nullptr : scan.image, W, H, p.m_whiteLevel,
                            p.m_ballWidth, p.m_ballHeight, area.m_x, lastColumn);
    // A window that lies inside the image keeps its size through the clamp.
    const int brightAbove = PercentOf(p.m_whitePercent, p.m_ballWidth, p.m_ballHeight);
    for (int y = area.m_y; y < bottom; y += kScanStep) {
        counts.SetRow(y);
        // A band with no more bright pixels than one window must hold leaves all its counted
        // windows dark: only those at the image's edge are left to test one by one.
        const bool bandDark = counts.BandCount() <= brightAbove;
        if (bandDark && counts.Covers(area.m_x) && counts.Covers(lastColumn)) continue;
        for (int x = area.m_x; x < right; x += kScanStep) {
            if (scan.excludeDriverArea && InWidenedDriverArea(scan, x, y)) continue;
            CRectT candidate(x, y, p.m_ballWidth, p.m_ballHeight);
            const bool bright = counts.Covers(x) ? !bandDark && counts.Count(x) > brightAbove
                                                 : IsWindowBright(candidate, W, H, scan.image,
                                                                  p.m_whiteLevel, p.m_whitePercent);
            if (!bright) continue;
            if (!scan.bunkerRules) {
                if (!SurroundingsClear(scan, candidate)) continue;
                RefineEdges(scan, candidate);
            }
            if (scan.triggerClub >= 0) {
                const TriggerLevel trigger = TriggerLevelFor(p, scan.triggerClub);
                if (IsWindowBright(TriggerWindowAbove(candidate, W, H), W, H, scan.image,
                                   trigger.level, trigger.percent))
                    return false;
            }
            ball = candidate;
            return true;
        }
    }
    return false;
}

CRectT TriggerWindowAbove(const CRectT& ball, int width, int height) {
    CRectT window(ball.m_x + ball.m_width / 2 - 30, ball.m_y - 44, 60, 40);
    window.Clamp(width, height);
    return window;
}

CRectT BallPositionsIn(const CRectT& area, const CWhiteNum& parameters) {
    const int left = parameters.m_ballWidth / 2;
    const int up = parameters.m_ballHeight / 2;
    return CRectT(area.m_x - left, area.m_y - up, area.m_width + left, area.m_height + up);
}

TriggerLevel TriggerLevelFor(const CWhiteNum& parameters, int clubType) {
    if (clubType == CLUB_BUNKER)
        return {parameters.m_triggerLevelBunker, parameters.m_triggerPercentBunker};
    return {parameters.m_triggerLevel, parameters.m_triggerPercent};
}

int AreaBrightLimit(const CWhiteNum& parameters) {
    return 3 *
           PercentOf(parameters.m_whitePercent, parameters.m_pointHeight, parameters.m_pointWidth);
}
