// The ten check points of a camera: six upper points on a grid, four lower points placed by
// the operator. The capture thread measures them in check-light mode; the mouse editing of
// the main window snaps them to bright spots and edges, reading the published frame.
#include <algorithm>
#include <cstdint>

#include "camera/main_camera.h"
#include "common/pixel_helpers.h"

namespace {

// A point is lit when more than this share of its pixels is bright.
constexpr int kLitPercent = 58;

// The edge scans of FitAreaRect: 2 x 4 probes, dark below half of their pixels above 160.
constexpr int kEdgeProbeWidth = 2;
constexpr int kEdgeProbeHeight = 4;
constexpr int kEdgeLevel = 160;
constexpr int kEdgePercent = 50;

int LitLimit(const CWhiteNum& p) {
    return p.m_pointWidth * p.m_pointHeight * kLitPercent / 100;
}

// An edge scan from a centre, one pixel a step, over a frame of W x H.
class EdgeScan {
  public:
    EdgeScan(const unsigned char* frame, int width, int height)
        : m_frame(frame), m_width(width), m_height(height) {}

    // Up and left end at coordinate 1; right and down at the border. A scan that ends without
    // a dark probe finds no edge, in every direction alike: a point would otherwise snap onto
    // the border, half outside the image.
    bool Up(int cx, int cy, int& edge) const { return Scan(cy, 0, -1, cx, false, edge); }
    bool Left(int cx, int cy, int& edge) const { return Scan(cx, 0, -1, cy, true, edge); }
    bool Right(int cx, int cy, int& edge) const { return Scan(cx, m_width, 1, cy, true, edge); }
    bool Down(int cx, int cy, int& edge) const { return Scan(cy, m_height, 1, cx, false, edge); }

  private:
    // Moves one pixel a step from `from` towards `stop` (not reached) along a row
    // (horizontal) or a column, the other coordinate held at `at`.
    bool Scan(int from, int stop, int step, int at, bool horizontal, int& edge) const {
        for (int v = from; v != stop; v += step) {
            if (horizontal ? IsEdge(v, at) : IsEdge(at, v)) {
                edge = v;
                return true;
            }
        }
        return false;
    }
    bool IsEdge(int x, int y) const {
        CRectT probe(x, y, kEdgeProbeWidth, kEdgeProbeHeight);
        probe.Clamp(m_width, m_height);
        return CountPixelsAbove(probe, m_width, m_height, m_frame, kEdgeLevel) <
               probe.m_width * probe.m_height * kEdgePercent / 100;
    }

    const unsigned char* m_frame;
    int m_width;
    int m_height;
};

enum class Marker { kNone, kTop, kLeft, kBottom, kRight };

}  // namespace

void CMainCamera::LayoutCheckLights() {
    const int W = m_whiteNum.m_roiWidth;
    const int H = m_whiteNum.m_roiHeight;
    const int column = (W / 2) / 2 - 5;
    const int rowStep = ((H * 9) / 10) / 3;
    const int top = rowStep / 3 - 20;
    std::lock_guard lock(m_areaLock);
    for (int k = 0; k < 2; ++k)
        for (int r = 0; r < 3; ++r)
            m_checkPoints.upperRects[3 * k + r].Set(column + k * (W / 2), top + r * rowStep,
                                                    m_whiteNum.m_pointWidth,
                                                    m_whiteNum.m_pointHeight);
}

void CMainCamera::ResetCheckLights() {
    LayoutCheckLights();
    std::lock_guard lock(m_areaLock);
    for (int i = 0; i < kUpperCheckPoints; ++i) {
        m_checkPoints.upperRects[i].m_state = 1;
        m_checkPoints.upperLights[i].m_enabled = 0;
    }
    for (CRectT& point : m_checkPoints.lowerRects) point.m_state = 1;
}

void CMainCamera::CheckLights() {
    if (!m_frame) return;
    const CWhiteNum& p = m_whiteNum;
    const int pointArea = p.m_pointWidth * p.m_pointHeight;
    if (pointArea <= 0) return;
    constexpr int kPoints = kUpperCheckPoints + kLowerCheckPoints;

    CRectT points[kPoints];
    {
        std::lock_guard lock(m_areaLock);
        std::copy(std::begin(m_checkPoints.upperRects), std::end(m_checkPoints.upperRects), points);
        std::copy(std::begin(m_checkPoints.lowerRects), std::end(m_checkPoints.lowerRects),
                  points + kUpperCheckPoints);
    }
    int counts[kPoints];
    for (int i = 0; i < kPoints; ++i) {
        CRectT window(points[i].m_x, points[i].m_y, p.m_pointWidth, p.m_pointHeight);
        window.Clamp(p.m_roiWidth, p.m_roiHeight);
        counts[i] =
            CountPixelsAbove(window, p.m_roiWidth, p.m_roiHeight, m_frame.get(), p.m_whiteLevel);
    }
    const int limit = LitLimit(p);
    std::lock_guard lock(m_areaLock);
    for (int i = 0; i < kPoints; ++i) {
        CCheckLight& light = i < kUpperCheckPoints
                                 ? m_checkPoints.upperLights[i]
                                 : m_checkPoints.lowerLights[i - kUpperCheckPoints];
        light.m_percent = counts[i] * 100 / pointArea;
        light.m_isLit = counts[i] > limit ? 1 : 0;
    }
}

void CMainCamera::FindBallRect(const CRectT& clickedArea, CRectT& result) {
    const CWhiteNum p = WhiteNumCopy();  // any thread: an open may write it meanwhile
    const int W = p.m_roiWidth;
    const int H = p.m_roiHeight;
    const int pw = p.m_pointWidth;
    const int ph = p.m_pointHeight;
    const CRectT clicked = clickedArea;  // the result may be the same rectangle
    // Windows left of -pw (above -ph) clamp to the same window as the one there, and windows
    // at or past the right (bottom) border are empty: cutting the range there changes nothing
    // but the time a far-off click takes.
    auto range = [](std::int64_t from, std::int64_t to, int lowest, int highest) {
        return std::pair<int, int>(
            static_cast<int>(std::clamp<std::int64_t>(from, lowest, highest)),
            static_cast<int>(std::clamp<std::int64_t>(to, lowest, highest)));
    };
    // Plain variables, not structured bindings: the frame's reader below captures them, which
    // clang before 16 refuses for bindings.
    const std::pair<int, int> xs =
        range(std::int64_t{clicked.m_x} - pw, std::int64_t{clicked.m_x} + clicked.m_width + pw - 1,
              -pw, W);
    const std::pair<int, int> ys =
        range(std::int64_t{clicked.m_y} - ph, std::int64_t{clicked.m_y} + clicked.m_height + ph - 1,
              -ph, H);
    const int x0 = xs.first, x1 = xs.second, y0 = ys.first, y1 = ys.second;
    const int limit = LitLimit(p);

    int best = -1;
    CRectT brightest;
    m_frameSnapshot.Read([&](const unsigned char* frame) {
        for (int x = x0; x <= x1; ++x) {
            for (int y = y0; y <= y1; ++y) {
                CRectT window(x, y, pw, ph);
                window.Clamp(W, H);
                const int count = CountPixelsAbove(window, W, H, frame, p.m_whiteLevel);
                // Ties go to the later window.
                if (count > limit && count >= best) {
                    best = count;
                    brightest = window;
                }
            }
        }
    });
    if (best < 0) return;
    std::lock_guard lock(m_areaLock);
    brightest.CopyTo(result);
}

void CMainCamera::FitAreaRect(CRectT* point) {
    Marker marker = Marker::kNone;
    if (point == &m_checkPoints.upperRects[3]) marker = Marker::kTop;
    if (point == &m_checkPoints.upperRects[0]) marker = Marker::kLeft;
    if (point == &m_checkPoints.lowerRects[1]) marker = Marker::kBottom;
    if (point == &m_checkPoints.lowerRects[0]) marker = Marker::kRight;
    if (marker == Marker::kNone) return;

    CRectT rect;
    int W = 0;
    int H = 0;
    {
        // Any thread: an open may write the parameters meanwhile.
        std::lock_guard lock(m_areaLock);
        rect = *point;
        W = m_whiteNum.m_roiWidth;
        H = m_whiteNum.m_roiHeight;
    }
    const int w = rect.m_width;
    const int h = rect.m_height;
    const int cx = rect.m_x + w / 2;
    const int cy = rect.m_y + h / 2;
    // A point whose centre is off the image lies on no object.
    if (cx < 0 || cx >= W || cy < 0 || cy >= H) return;

    bool moved = false;
    int x = rect.m_x;
    int y = rect.m_y;
    m_frameSnapshot.Read([&](const unsigned char* frame) {
        const EdgeScan scan(frame, W, H);
        int up = 0, left = 0, right = 0, down = 0;
        switch (marker) {
            case Marker::kTop:  // settles on the object's top edge, centred along it
                if (!scan.Up(cx, cy, up) || !scan.Left(cx, cy, left) || !scan.Right(cx, cy, right))
                    return;
                x = left + (right - left) / 2 - w / 2 + 1;
                y = up - h / 2 + 2;
                break;
            case Marker::kLeft:
                if (!scan.Up(cx, cy, up) || !scan.Left(cx, cy, left) || !scan.Down(cx, cy, down))
                    return;
                x = left - w / 2 + 1;
                y = up + (down - up) / 2 - h / 2 + 2;
                break;
            case Marker::kBottom:
                if (!scan.Left(cx, cy, left) || !scan.Right(cx, cy, right) ||
                    !scan.Down(cx, cy, down))
                    return;
                x = left + (right - left) / 2 - w / 2 + 1;
                y = down - h / 2 - 2;
                break;
            case Marker::kRight:
                if (!scan.Up(cx, cy, up) || !scan.Right(cx, cy, right) || !scan.Down(cx, cy, down))
                    return;
                x = right - w / 2 - 1;
                y = up + (down - up) / 2 - h / 2 + 2;
                break;
            case Marker::kNone:
                return;
        }
        moved = true;
    });
    if (!moved) return;
    std::lock_guard lock(m_areaLock);
    point->m_x = x;
    point->m_y = y;
}
