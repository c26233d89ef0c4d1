// The ball search of the shot analysis: in every burst frame, the change against the frame
// before the trigger, scanned against the golfer's stance for a ball-sized bright window
// with quiet surroundings (or a club shaft beside it), its edges, and the checks that drop
// a candidate that cannot be the flying ball.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analysis/shot_analysis.h"
#include "common/pixel_helpers.h"

namespace {

// Both x and y set: a record's "no ball" is 0, 0.
bool IsSet(const CRectT& r) {
    return r.m_x != 0 && r.m_y != 0;
}

bool SameEdges(const CRectT& a, const CRectT& b) {
    return a.m_x == b.m_x && a.m_y == b.m_y && a.m_width == b.m_width && a.m_height == b.m_height;
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

// The shaft: a straight run of this many changed blocks beside the candidate.
constexpr int kShaftBlocks = 8;
constexpr int kShaftBlock = 6;
constexpr int kShaftPercent = 64;

// A ball shows in the change mask only once it stands clear of where it lay in the frame the
// burst is compared with. The slowest putt a golfer plays, 0.8 m/s, rolls about two pixels a
// burst frame (every second camera frame) and its trigger fires after a third of its width:
// the burst waits this many frames for its first ball.
constexpr int kSlowPuttMisses = 10;

}  // namespace

int ShotAnalysis::MaskCount(const CRectT& rect, int level) const {
    // The change mask holds only 0 and 255 (DiffMask makes it, the rest is zeroed), so one
    // table of its set pixels answers every level from 0 to 254 exactly.
    if (level >= 255) return 0;
    if (level < 0) {
        CRectT inside = rect;
        inside.Clamp(m_width, m_height);
        return inside.m_width > 0 && inside.m_height > 0 ? inside.m_width * inside.m_height : 0;
    }
    return m_counts.Count(rect);
}

bool ShotAnalysis::MaskBright(CRectT window, int level, int percent) const {
    window.Clamp(m_width, m_height);
    return MaskCount(window, level) > PercentOf(percent, window.m_width, window.m_height);
}

ShotAnalysis::Outcome ShotAnalysis::Search() {
    for (int i = 0;; ++i) {
        if (Outcome end = SearchFrame(i)) return end;
        if (!ContinueAfter(i)) break;
    }
    m_measured.hand = m_hand;
    m_measured.lastFrame = m_lastFrame;
    m_measured.firstBallFrame = m_firstBallFrame;
    m_measured.ballCount = m_ballCount;
    return std::nullopt;
}

bool ShotAnalysis::ContinueAfter(int i) const {
    int missLimit = 2;
    if (m_club == CLUB_BUNKER) missLimit = m_firstBallFrame == -1 ? 38 : m_firstBallFrame + 4;
    // The frames before a putt's first ball were all misses; three more end its roll.
    if (m_club == CLUB_PUTTER)
        missLimit = m_ballCount == 0 ? kSlowPuttMisses : std::max(m_firstBallFrame, 0) + 3;
    const int ballLimit = m_club == CLUB_DRIVER ? 4 : m_club == CLUB_PUTTER ? 50 : 8;
    return m_missCount < missLimit && m_ballCount < ballLimit && i + 1 < m_n;
}

ShotAnalysis::Outcome ShotAnalysis::SearchFrame(int i) {
    const int W = m_width, H = m_height;
    const unsigned char* frame = Burst(i);
    m_lastFrame = i;

    m_out.ImageNamed(frame, W, H, "image_%d.bmp", i);
    m_out.Log(
        "-> m_foundBallArea.m_x : %d, m_foundBallArea.m_y : %d, m_foundBallArea.m_width : "
        "%d, m_foundBallArea.m_height : %d <-\n",
        m_foundBall.m_x, m_foundBall.m_y, m_foundBall.m_width, m_foundBall.m_height);
    m_out.Log(
        "-> m_ballCheckArea.m_x : %d, m_ballCheckArea.m_y : %d, m_ballCheckArea.m_width : "
        "%d, m_ballCheckArea.m_height : %d <-\n",
        m_checkArea.m_x, m_checkArea.m_y, m_checkArea.m_width, m_checkArea.m_height);

    unsigned char* mask = m_camera.m_workFrames[0].get();
    unsigned char* difference = m_camera.m_workFrames[2].get();
    m_search.Clamp(W, H);
    // Both work frames hold 0 outside the rectangle: cleared whole at the analysis' first
    // frame, and where an earlier frame's wider rectangle wrote since.
    if (!m_changeWritten) {
        const std::size_t bytes = static_cast<std::size_t>(W) * H;
        std::memset(mask, 0, bytes);
        std::memset(difference, 0, bytes);
    } else if (!SameEdges(*m_changeWritten, m_search)) {
        ClearRect(*m_changeWritten, mask, W, H);
        ClearRect(*m_changeWritten, difference, W, H);
    }
    m_counts.BuildChange(-1, mask, difference, m_camera.m_prevFrames[0].get(), frame, m_search);
    m_changeWritten = m_search;

    if (m_hand == -1) m_hand = DecideHand();

    FrameScan scan;
    if (Outcome end = ScanFrame(i, scan)) return end;
    CRectT ball;
    const bool found = ChooseBall(i, scan, ball);

    m_out.ImageNamed(mask, W, H, *m_changeWritten, "image_diff_second_%d.bmp", i);
    m_out.ImageNamed(difference, W, H, *m_changeWritten, "image_diff_first_%d.bmp", i);

    if (!found) {
        ++m_missCount;
        return std::nullopt;
    }
    return BookBall(i, frame, ball);
}

int ShotAnalysis::DecideHand() {
    const int W = m_width, H = m_height;
    const int pw = m_p.m_pointWidth, ph = m_p.m_pointHeight;
    const bool putter = m_club == CLUB_PUTTER;
    const CRectT& rest = m_foundBall;
    const int top = rest.m_y + ph / 2 - 3 * ph;
    const int bandHeight = 6 * ph;

    // Frames 1 and 3 of the work buffers are the hand decision's alone.
    unsigned char* mask = m_camera.m_workFrames[1].get();
    unsigned char* difference = m_camera.m_workFrames[3].get();
    const std::size_t bytes = static_cast<std::size_t>(W) * H;
    std::memset(mask, 0, bytes);
    std::memset(difference, 0, bytes);
    CRectT band(0, top, W, bandHeight);
    band.Clamp(W, H);
    DiffMask(putter ? 18 : 13, mask, difference, m_camera.m_prevFrames[0].get(),
             Burst(putter ? 3 : 1), band, W, H);

    const int x = rest.m_x;
    CRectT left(0, top, putter ? x - pw / 2 - pw : x - pw, bandHeight);
    const int rightStart = putter ? x + pw / 2 + 2 * pw : x + pw + rest.m_width;
    CRectT right(rightStart, top, W - rightStart, bandHeight);
    left.Clamp(W, H);
    right.Clamp(W, H);
    const int pixLeft = CountPixelsAbove(left, W, H, difference, m_p.m_handLevel);
    const int pixRight = CountPixelsAbove(right, W, H, difference, m_p.m_handLevel);

    int hand = pixLeft > pixRight ? 1 : 0;
    const int chosen = m_camera.m_isRightHand;
    if (chosen == 1 || chosen == 0) hand = chosen;
    m_out.Log("-> captureImageIndex : %d, isRightHand : %d, pix_left : %d, pix_right : %d <-\n", 0,
              hand, pixLeft, pixRight);
    m_out.ImageWithin(difference, W, H, band, "image_isRightHand.bmp");

    // The golfer's half of the image holds the club, not the ball: the change mask leaves out
    // what lies beyond the ball's mirror position about the centre.
    if ((m_sensor == SENSOR_TOP_MAIN || m_sensor == SENSOR_TOP_SIDE) && !putter) {
        const int d = W / 2 - rest.m_x;
        if (d > 0) {
            m_search.m_width -= d;
        } else {
            m_search.m_x += -d;
            m_search.m_width -= -d;
        }
    }
    return hand;
}

ShotAnalysis::Outcome ShotAnalysis::ScanFrame(int i, FrameScan& scan) {
    const CRectT area = m_checkArea;
    const bool rightHanded = m_hand == 1;
    const RowWindows windows = RowWindowsOf(area, rightHanded);
    for (int y = area.m_y;; y += 2) {
        const int end = m_ballCount > 0 ? m_last.m_y + m_last.m_height : area.m_y + area.m_height;
        if (y >= end) break;
        if (NoWindowBright(windows, y)) continue;
        ProbeResult next = ProbeResult::kNext;
        if (rightHanded) {
            for (int x = area.m_x + area.m_width - 2; x > area.m_x; x -= 2)
                if ((next = TryPosition(i, x, y, scan)) != ProbeResult::kNext) break;
        } else {
            for (int x = area.m_x + 2; x < area.m_x + area.m_width; x += 2)
                if ((next = TryPosition(i, x, y, scan)) != ProbeResult::kNext) break;
        }
        if (next == ProbeResult::kEmptySwing) return EndWith(SHOT_NONE, "---");
        if (scan.found && scan.state == 2) break;
    }
    return std::nullopt;
}

ShotAnalysis::RowWindows ShotAnalysis::RowWindowsOf(const CRectT& area, bool rightHanded) const {
    RowWindows windows;
    auto add = [&](int x) {
        CRectT window(x, 0, m_p.m_ballWidth, m_p.m_ballHeight);
        window.Clamp(m_width, m_height);
        windows.left = std::min(windows.left, window.m_x);
        windows.right = std::max(windows.right, window.m_x + window.m_width);
        for (int k = 0; k < windows.widthCount; ++k)
            if (windows.widths[k] == window.m_width) return;
        if (windows.widthCount == RowWindows::kWidths) {
            windows.exact = false;
            return;
        }
        windows.widths[windows.widthCount++] = window.m_width;
    };
    if (rightHanded) {
        for (int x = area.m_x + area.m_width - 2; x > area.m_x; x -= 2) add(x);
    } else {
        for (int x = area.m_x + 2; x < area.m_x + area.m_width; x += 2) add(x);
    }
    windows.exact = windows.exact && m_p.m_diffLevel >= 0 && m_p.m_diffLevel < 255;
    return windows;
}

bool ShotAnalysis::NoWindowBright(const RowWindows& windows, int y) const {
    if (!windows.exact || windows.widthCount == 0) return false;
    // The row's windows share their clamped rows; the band over all their columns holds at
    // least what any of them holds.
    CRectT band(windows.left, y, windows.right - windows.left, m_p.m_ballHeight);
    band.Clamp(m_width, m_height);
    int threshold = PercentOf(m_p.m_diffPercent, windows.widths[0], band.m_height);
    for (int k = 1; k < windows.widthCount; ++k)
        threshold =
            std::min(threshold, PercentOf(m_p.m_diffPercent, windows.widths[k], band.m_height));
    return m_counts.Count(band) <= threshold;
}

ShotAnalysis::ProbeResult ShotAnalysis::TryPosition(int i, int scanX, int& row, FrameScan& scan) {
    const int W = m_width, H = m_height;
    const int pw = m_p.m_pointWidth, ph = m_p.m_pointHeight;
    const int bw = m_p.m_ballWidth, bh = m_p.m_ballHeight;

    // A ball in flight changes a whole ball-sized window against the frame before the trigger.
    CRectT window(scanX, row, bw, bh);
    window.Clamp(W, H);
    if (!MaskBright(window, m_p.m_diffLevel, m_p.m_diffPercent)) return ProbeResult::kNext;
    const int x = window.m_x, y = window.m_y;

    // A ball flies free: change just above it or beside it belongs to the club, unless it is
    // only the shaft reaching past the ball, which is traced to tell it from the head.
    CRectT top(x - pw / 2, y - 3 * ph / 2 - m_p.m_aboveGap, 2 * (pw / 2) + pw, ph);
    CRectT left(x - m_p.m_shaftRangeX - m_p.m_aboveGap, y - m_p.m_shaftRangeY, m_p.m_shaftRangeX,
                m_p.m_shaftRangeY + ph);
    CRectT right(x + m_p.m_aboveGap + pw, y - m_p.m_shaftRangeY, m_p.m_shaftRangeX,
                 m_p.m_shaftRangeY + ph);
    if (scan.state == 1) {
        left.m_y = right.m_y = y;
        left.m_height = right.m_height = ph;
    }
    const bool busy = MaskBright(top, m_p.m_diffLevel2, m_p.m_diffPercent2) ||
                      MaskBright(left, m_p.m_diffLevel2, m_p.m_diffPercent2) ||
                      MaskBright(right, m_p.m_diffLevel2, m_p.m_diffPercent2);
    if (busy && !TraceShaft(x, y)) return ProbeResult::kNext;

    // Change touching the window on either side makes it part of something wider than a ball
    // (the club head), shaft or not.
    if (MaskBright(CRectT(x - pw, y, pw, ph), m_p.m_diffLevel, 14) ||
        MaskBright(CRectT(x + pw, y, pw, ph), m_p.m_diffLevel, 14))
        return ProbeResult::kNext;

    // Below a driver's ball in flight nothing is bright: what is bright there is the club head
    // coming through under the window.
    if (m_club == CLUB_DRIVER &&
        MaskBright(CRectT(x, y + ph, window.m_width, ph), m_p.m_diffLevel, 50))
        return ProbeResult::kNext;

    // A putt: something bright below a candidate this late in the burst is the putter, and the
    // ball has not gone: an empty swing.
    if (m_club == CLUB_PUTTER && i >= 4) {
        CRectT below(x, y + ph, window.m_width, ph / 2);
        below.Clamp(W, H);
        const int count = MaskCount(below, m_p.m_diffLevel);
        if (count > PercentOf(50, below.m_width, below.m_height)) {
            m_out.Log("-> May Be Empty Swing - captureImageIndex : %d, iPIXEL_IS_bottom : %d <-\n",
                      i, count);
            return ProbeResult::kEmptySwing;
        }
    }

    // A candidate: its edges are pulled in to the ball's rim, so that the frame's measurement
    // works from the ball rather than from the scan's window.
    const CRectT candidate = RefineEdges(window);
    scan.found = true;
    CBalls& record = m_shot.balls[i];

    if (scan.state == 0) {
        // The first ball of the frame: a ball rises evenly from frame to frame, so a candidate
        // that breaks the rise of the two latest frames that had one is something else, and
        // the scan goes on.
        record.m_firstArea = candidate;
        scan.first = candidate;
        if (m_club != CLUB_PUTTER && i >= 3) {
            for (int j = i - 1; j >= 1; --j) {
                const CRectT& before = m_shot.balls[j - 1].m_firstArea;
                const CRectT& latest = m_shot.balls[j].m_firstArea;
                if (!IsSet(before) || !IsSet(latest)) continue;
                const int pre = before.m_y - latest.m_y;
                const int cur = latest.m_y - candidate.m_y;
                if (std::abs(pre - cur) > 10) {
                    m_out.Log(
                        "-> First Find Ball(May Be Skip) - captureImageIndex : %d, "
                        "ballArea.m_x : %d, ballArea.m_y : %d, preHeight : %d, height : %d "
                        "<-\n",
                        i, candidate.m_x, candidate.m_y, pre, cur);
                    record.m_firstArea.Set(0, 0, 0, 0);
                    scan.first.Set(0, 0, 0, 0);
                    scan.found = false;
                    return ProbeResult::kNext;
                }
                break;
            }
        }
        row += ph;
        m_out.Log(
            "-> First Find Ball - captureImageIndex : %d, ballArea.m_x : %d, ballArea.m_y : "
            "%d <-\n",
            i, candidate.m_x, candidate.m_y);
        scan.state = m_club == CLUB_DRIVER || m_club == CLUB_PUTTER ? 2 : 1;
        return ProbeResult::kRowDone;
    }

    // The iron family's second candidate, below the first, which the choice prefers: a ball
    // never crosses back over the column it rested on, so one on the other side of the rest
    // from the earliest ball is not this shot's.
    const int restX = m_foundBall.m_x;
    if (IsSet(m_earliest) && Sign(restX - m_earliest.m_x) != Sign(restX - candidate.m_x)) {
        m_out.Log(
            "-> Second Find Ball(May Be Skip) - captureImageIndex : %d, ballArea.m_x : %d, "
            "ballArea.m_y : %d <-\n",
            i, candidate.m_x, candidate.m_y);
    } else {
        record.m_secondArea = candidate;
        scan.second = candidate;
        if (i == 0) {
            m_out.Log(
                "-> Second Find Ball(May Be Skip) - captureImageIndex : %d, ballArea.m_x : "
                "%d, ballArea.m_y : %d <-\n",
                i, candidate.m_x, candidate.m_y);
            record.m_secondArea.Set(0, 0, 0, 0);
            scan.second.Set(0, 0, 0, 0);
        } else {
            m_out.Log(
                "-> Second Find Ball - captureImageIndex : %d, ballArea.m_x : %d, "
                "ballArea.m_y : %d <-\n",
                i, candidate.m_x, candidate.m_y);
        }
    }
    scan.state = 2;
    return ProbeResult::kRowDone;
}

bool ShotAnalysis::TraceShaft(int x, int y) const {
    const int W = m_width;
    const int pw = m_p.m_pointWidth, ph = m_p.m_pointHeight;
    const bool rightHanded = m_hand == 1;
    auto counts = [&](int a, int r) {
        return MaskBright(CRectT(a, r, kShaftBlock, kShaftBlock), m_p.m_diffLevel2, kShaftPercent);
    };

    int r = y - ph / 3;
    // Where the shaft leaves the candidate's row: the first changed block beside it.
    int start = 0;
    bool started = false;
    if (rightHanded) {
        const int first = x - pw / 2;
        start = first;
        for (int a = first; a > first - 3 * pw && !started; --a)
            if (counts(a, r)) start = a, started = true;
    } else {
        const int first = x + pw / 2 + pw;
        start = first;
        for (int a = first; a < first + 3 * pw && !started; ++a)
            if (counts(a, r)) start = a, started = true;
    }

    // Outside the table's region the mask is 0: no block there counts. A pass whose row misses
    // the region finds none, and the passes after it probe the same row.
    const change_pass::Span& region = m_counts.Region();
    const bool exact = m_p.m_diffLevel2 >= 0 && m_p.m_diffLevel2 < 255;
    auto rowMisses = [&](int row) {
        CRectT block(0, row, kShaftBlock, kShaftBlock);
        block.Clamp(m_width, m_height);
        return block.m_y + block.m_height <= region.top || block.m_y >= region.bottom;
    };

    int xs[kShaftBlocks];
    int recorded = 0;
    for (int pass = 0; pass < kShaftBlocks; ++pass) {
        if (exact && rowMisses(r)) return false;
        int a = rightHanded ? start - 1 : start + 1;
        // Blocks wholly beside the region count nothing: start where they begin to reach it,
        // stop once they have left it.
        if (exact && rightHanded) a = std::min(a, region.right - 1);
        if (exact && !rightHanded) a = std::max(a, region.left - kShaftBlock + 1);
        for (; rightHanded ? a > 0 : a < W; a += rightHanded ? -1 : 1) {
            if (exact && (rightHanded ? a + kShaftBlock <= region.left : a >= region.right)) break;
            if (!counts(a, r)) continue;
            CRectT block(a, r, kShaftBlock, kShaftBlock);
            block.Clamp(m_width, m_height);
            xs[recorded++] = block.m_x;
            r -= kShaftBlock;
            break;
        }
    }
    if (recorded < kShaftBlocks) return false;
    const int firstStep = std::abs(xs[0] - xs[1]);
    for (int k = 1; k + 1 < kShaftBlocks; ++k)
        if (std::abs(std::abs(xs[k] - xs[k + 1]) - firstStep) > 2) return false;
    return true;
}

CRectT ShotAnalysis::RefineEdges(const CRectT& window) const {
    const int pw = m_p.m_pointWidth;
    const int dark = PercentOf(m_p.m_edgePercent, m_p.m_ballHeight, 2);
    auto isDark = [&](int sx) {
        CRectT strip(sx, window.m_y + m_p.m_edgeProbeOffset, 2, 10);
        strip.Clamp(m_width, m_height);
        return MaskCount(strip, m_p.m_edgeLevel) < dark;
    };

    int x = window.m_x;
    for (int sx = x + m_p.m_ballWidth / 3; sx > x - pw; sx -= 2) {
        if (!isDark(sx)) continue;
        const int d = x - sx;
        if (0 < d && d < pw / 3) x = sx;
        break;
    }
    int width = window.m_width;
    for (int sx = x + m_p.m_ballWidth / 3; sx < x + 2 * pw; sx += 2) {
        if (!isDark(sx)) continue;
        const int w = sx - x;
        if (0 < w && w < pw + pw / 3) width = w;
        break;
    }
    return CRectT(x, window.m_y, width, window.m_height);
}

bool ShotAnalysis::ChooseBall(int i, FrameScan& scan, CRectT& ball) {
    RepairMiddleBall(i);

    bool found = scan.found;
    if (found || scan.state > 0) ball = IsSet(scan.second) ? scan.second : scan.first;

    // Never back at or below where an earlier frame had the ball.
    for (int k = i - 1; found && k >= 0; --k) {
        const CRectT& earlier = m_shot.balls[k].m_ball.m_ballArea;
        if (earlier.m_y <= 0 || ball.m_y < earlier.m_y + 4) continue;
        if (IsSet(scan.second)) {
            scan.second.Set(0, 0, 0, 0);
            m_shot.balls[i].m_secondArea.Set(0, 0, 0, 0);
            ball = scan.first;
            m_out.Log(
                "-> Larger Than Pre Ball-Y(second ball) - captureImageIndex : %d, "
                "pre-m_ballArea.m_y : %d, ballArea.m_y : %d <-\n",
                i, earlier.m_y, ball.m_y);
            k = i;  // again, with the first ball
        } else {
            found = false;
            m_missCount = 1000;
            m_out.Log(
                "-> Larger Than Pre Ball-Y(first ball) - captureImageIndex : %d, "
                "pre-m_ballArea.m_y : %d, ballArea.m_y : %d <-\n",
                i, earlier.m_y, ball.m_y);
        }
    }

    // A ball at the region's edge may be cut off or leaving: not measured.
    const int pw = m_p.m_pointWidth, ph = m_p.m_pointHeight;
    if (found) {
        if (ball.m_y < ph / 2) {
            found = false;
            m_missCount = 1000;
            m_out.Log(
                "-> Ball Near ZeroPos-Y(May Be Skip) - captureImageIndex : %d, ballArea.m_y : "
                "%d <-\n",
                i, ball.m_y);
        } else if (ball.m_x > m_width - pw / 2) {
            found = false;
            m_out.Log(
                "-> Ball Near ZeroPos-Right-X(May Be Skip) - captureImageIndex : %d, "
                "ballArea.m_x : %d, ballArea.m_y : %d <-\n",
                i, ball.m_x, ball.m_y);
        } else if (ball.m_x < pw / 2) {
            found = false;
            m_out.Log(
                "-> Ball Near ZeroPos-Left-X(May Be Skip) - captureImageIndex : %d, "
                "ballArea.m_x : %d, ballArea.m_y : %d <-\n",
                i, ball.m_x, ball.m_y);
        }
    }
    return found;
}

void ShotAnalysis::RepairMiddleBall(int i) {
    if (i < 2) return;
    CBalls* b = m_shot.balls;
    if (IsSet(b[i].m_secondArea) || !IsSet(b[i - 2].m_firstArea) || !IsSet(b[i - 1].m_firstArea) ||
        !IsSet(b[i].m_firstArea) || !IsSet(b[i - 1].m_secondArea))
        return;
    // Frame i - 1 had two candidates: the one on the line between its neighbours is the ball.
    const int yA = b[i - 2].m_firstArea.m_y;
    const int yB1 = b[i - 1].m_firstArea.m_y;
    const int yB2 = b[i - 1].m_secondArea.m_y;
    const int yC = b[i].m_firstArea.m_y;
    const int dev1 = std::abs(yA + yC - 2 * yB1);
    const int dev2 = std::abs(yA + yC - 2 * yB2);
    const CRectT* chosen = nullptr;
    if (dev1 <= 7 && dev2 >= 9) chosen = &b[i - 1].m_firstArea;
    if (dev2 <= 7 && dev1 >= 9) chosen = &b[i - 1].m_secondArea;
    if (!chosen) return;
    b[i - 1].m_ball.m_ballArea = *chosen;
    MeasureMiddleBall(i);
    const CBall& middle = b[i - 1].m_ball;
    m_out.Log(
        "-> Middle Ball Pos Adj - captureImageIndex : %d, speed : %f, HAngle : %f, VAngle : "
        "%f, m_x : %d, m_y : %d <-\n",
        i - 1, middle.m_speed, middle.m_HAngle, middle.m_VAngle, chosen->m_x, chosen->m_y);
}

ShotAnalysis::Outcome ShotAnalysis::BookBall(int i, const unsigned char* frame,
                                             const CRectT& ball) {
    // An empty swing: the club passed and the ball still lies in its place. After a slow
    // shot the head may still lie over the place, which is no ball.
    if (m_club != CLUB_PUTTER && i >= 2 && m_probes < 2) {
        ++m_probes;
        if (RestingBallAlone(frame) && ++m_probeHits == 2) {
            m_out.Log("-> Empty Swing <-\n");
            return EndWith(SHOT_EMPTY_SWING, "---");
        }
    }
    if (m_firstBallFrame == -1 && i > 0) m_firstBallFrame = i;
    m_shot.balls[i].m_ball.m_ballArea = ball;
    if (!IsSet(m_earliest)) m_earliest = ball;
    m_last = ball;

    CRectT previous = m_foundBall;
    int previousFrame = -1;
    for (int k = i - 1; k >= 0; --k) {
        const CRectT& earlier = m_shot.balls[k].m_ball.m_ballArea;
        if (earlier.m_x >= 1 && earlier.m_y >= 1) {
            previous = earlier;
            previousFrame = k;
            break;
        }
    }
    m_out.Log(
        "-> captureImageIndex : %d, m_foundBallArea.m_x : %d, m_foundBallArea.m_y : %d, "
        "preBall.m_x : %d, preBall.m_y : %d, ballArea.m_x : %d, ballArea.m_y : %d, "
        "preBallIndex : %d <-\n",
        i, m_foundBall.m_x, m_foundBall.m_y, previous.m_x, previous.m_y, ball.m_x, ball.m_y,
        previousFrame);
    if (Outcome end = MeasureFrame(i, ball, previous, previousFrame)) return end;
    ++m_ballCount;
    return std::nullopt;
}
