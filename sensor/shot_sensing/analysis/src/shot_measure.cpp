/*
 * Computes the numbers behind a shot's measurement: the gap between two burst frames, the pixel
 * distance between two ball rectangles, putt speed banding, a rolling ball's speed from a
 * least-squares line, the horizontal angle of a moved ball against its rest position, the shot
 * speed chosen from sorted ball records, and side spin from a club path. The functions keep no
 * state between calls. ChooseShotSpeed picks its speed from the first distinct speeds and then
 * lets SpeedMode's most repeated speed replace it unless a frame gap was flagged. SideSpinFromPath
 * falls back to the horizontal angle alone when the path is incomplete or gives an extreme spin.
 */
#include "analysis/shot_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/sensor_types.h"
#include "platform/c_number.h"

namespace {

constexpr double kPi = 3.1415926535;
// Speeds above this are not a ball's: they take no part in the choice.
constexpr float kMaxBallSpeed = 160.0f;

}  // namespace

// previousFrame -1 stands for the rest position, so the gap is cut by a quarter: frame 3 against
// -1 gives 4, then 4 - 1 = 3.
float FrameGap(int frame, int previousFrame) {
    float gap = static_cast<float>(frame - previousFrame);
    if (previousFrame == -1) gap = gap - gap * 25 / 100;
    return gap;
}

float BallDistance(const CRectT& previous, const CRectT& ball, float gap) {
    // Only the vertical move is divided by the gap. For example, previous (100, 200), ball (104,
    // 180) and gap 2 give rows 10 and columns -4, so the distance is sqrt(116), about 10.77.
    const float rows = static_cast<float>(previous.m_y - ball.m_y) / gap;
    const float columns = static_cast<float>(previous.m_x - ball.m_x);
    const float squares = rows * rows + columns * columns;
    return static_cast<float>(std::sqrt(double{squares}));
}

int FrameTimeMs(int trackThreshold) {
    // The result is never 0: a threshold of 0, or one above 1000, gives 1 ms; 250 gives 4.
    const int ms = trackThreshold > 0 ? 1000 / trackThreshold : 0;
    return ms == 0 ? 1 : ms;
}

float ScaleByBand(float v) {
    struct Band {
        double low, high, share;
    };
    static constexpr Band kBands[] = {
        {0.9, 1, 0.05},  {0.8, 0.9, 0.1},  {0.7, 0.8, 0.15}, {0.6, 0.7, 0.2},  {0.5, 0.6, 0.25},
        {0.4, 0.5, 0.3}, {0.3, 0.4, 0.35}, {0.2, 0.3, 0.4},  {0.1, 0.2, 0.45}, {0, 0.1, 0.5}};
    // The first band containing v wins, so a boundary value such as 0.9 takes the higher band's
    // share. For example, 0.25 becomes 0.25 + 0.1 = 0.35. Values outside 0 to 1 return unchanged.
    for (const Band& band : kBands)
        if (v >= band.low && v <= band.high) return static_cast<float>(v + v * band.share);
    return v;
}

namespace {

// The slope of the least-squares line through (at, value).
double SlopeOfLine(const double* at, const double* value, int count) {
    double sumT = 0, sumV = 0, sumTT = 0, sumTV = 0;
    for (int p = 0; p < count; ++p) {
        // Times are taken from the first point, which keeps the sums small without changing the
        // slope; equal times would make the denominator zero.
        const double t = at[p] - at[0];
        sumT += t;
        sumV += value[p];
        sumTT += t * t;
        sumTV += t * value[p];
    }
    return (count * sumTV - sumT * sumV) / (count * sumTT - sumT * sumT);
}

}  // namespace

float RollPixelsPerFrame(std::span<const CBalls> frames, int topRow) {
    constexpr int kMost = 100;
    double at[kMost], xs[kMost], ys[kMost];
    int count = 0;
    for (std::size_t i = 0; i < frames.size() && count < kMost; ++i) {
        const CRectT& ball = frames[i].m_ball.m_ballArea;
        // Records with x or y at 0 hold no ball; rows at or above topRow are left out too.
        if (ball.m_x == 0 || ball.m_y == 0 || ball.m_y <= topRow) continue;
        at[count] = static_cast<double>(i);
        xs[count] = ball.m_x + ball.m_width / 2.0;
        ys[count] = ball.m_y;
        ++count;
    }
    // Fewer than three usable frames give no roll speed.
    if (count < 3 || at[count - 1] == at[0]) return 0.0f;
    const double perFrameX = SlopeOfLine(at, xs, count);
    const double perFrameY = SlopeOfLine(at, ys, count);
    // The per-frame x and y slopes combine as a vector length: slopes of 3 and 4 give 5.
    return static_cast<float>(std::hypot(perFrameX, perFrameY));
}

int NonZeroInt(int v) {
    return v == 0 ? 1 : v;
}

float NonZeroFloat(float v) {
    return v == 0.0f ? 1e-7f : v;
}

HorizontalAngleResult HorizontalAngle(const CRectT& rest, const CRectT& ball, float imageRatio,
                                      float ratioConstant, bool putter) {
    // The vertical travel in pixels is scaled by the ratio pair; a putt's length grows by half.
    float length = static_cast<float>(rest.m_y - ball.m_y) * imageRatio / ratioConstant;
    if (putter) length = length + length * 50 / 100;
    HorizontalAngleResult result{};
    result.restCentreX = static_cast<float>(rest.m_width * 0.5 + rest.m_x);
    result.ballCentreX = static_cast<float>(ball.m_width * 0.5 + ball.m_x);
    const float d = result.restCentreX - result.ballCentreX;
    const float l = NonZeroFloat(length);
    float angle = 0.0f;
    // A ball left of the rest centre gives a negative angle, and one to the right a positive
    // angle. For example, centres 110 and 100 with length 20 give d = 10 and -atan(0.5), about
    // -26.57 degrees.
    if (d > 0) {
        angle = static_cast<float>(-std::atan(d / l) * 180 / kPi);
    } else if (d < 0) {
        angle = static_cast<float>(std::atan(-d / l) * 180 / kPi);
    }
    // Only putt angles above 1 degree are raised by 30%; negative putt angles stay as they are.
    if (putter && angle > 1) angle = angle + angle * 30 / 100;
    result.angle = angle;
    return result;
}

namespace {

// The speed map: keys are the speeds as "%f" text, in ten buckets by a string hash.
class SpeedMap {
  public:
    void Count(float speed) {
        char key[kKeySize];
        FormatKey(speed, key);
        for (int k = 0; k < m_size; ++k) {
            if (std::strcmp(m_entries[k].key, key) == 0) {
                ++m_entries[k].count;
                return;
            }
        }
        // Once 100 keys are held, new speeds are dropped uncounted.
        if (m_size == kCapacity) return;
        Entry& entry = m_entries[m_size++];
        std::memcpy(entry.key, key, sizeof key);
        // The bucket only sets the order in which Winner visits keys.
        entry.bucket = Hash(key) % 10;
        entry.count = 0;  // a new key counts "0": five equal speeds reach 4
    }

    // Bucket 0 to 9, newest key first within a bucket; of equal counts the last visited wins.
    const char* Winner(int& count) const {
        const Entry* best = nullptr;
        for (std::uint32_t bucket = 0; bucket < 10; ++bucket)
            for (int k = m_size - 1; k >= 0; --k)
                if (m_entries[k].bucket == bucket && (!best || m_entries[k].count >= best->count))
                    best = &m_entries[k];
        // An empty map gives a count of -1 and no key.
        count = best ? best->count : -1;
        return best ? best->key : nullptr;
    }

  private:
    static constexpr int kKeySize = 64;
    static constexpr int kCapacity = 100;  // one per ball record at most

    struct Entry {
        char key[kKeySize];
        std::uint32_t bucket;
        int count;
    };

    static void FormatKey(float speed, char (&key)[kKeySize]) {
        const std::string text = platform::c_number::FormatDouble(speed);
        std::snprintf(key, sizeof key, "%s", text.c_str());
    }
    // Unsigned: the same buckets as the signed form wherever that did not overflow.
    static std::uint32_t Hash(const char* text) {
        std::uint32_t hash = 0;
        // The hash multiplies by 33 and adds each byte, wrapping modulo 2^32.
        for (; *text; ++text) hash = hash * 33 + static_cast<unsigned char>(*text);
        return hash;
    }

    Entry m_entries[kCapacity];
    int m_size = 0;
};

float Pair(float p, float q) {
    return (p + q) / 2;
}

float Triple(float p, float q, float r) {
    // Averages the closer pair: 10, 12 and 20 give |10-12| = 2 < 8, so the result is 11.
    return std::fabs(p - q) >= std::fabs(q - r) ? (q + r) / 2 : (p + q) / 2;
}

}  // namespace

float SpeedMode(std::span<const CBall> sorted) {
    SpeedMap map;
    for (const CBall& ball : sorted)
        if (ball.m_speed <= kMaxBallSpeed) map.Count(ball.m_speed);
    int count = 0;
    const char* key = map.Winner(count);
    // Since a new key counts 0, a count above 3 needs at least five equal speeds. The winning text
    // is parsed back to a number.
    if (!key || count <= 3) return 0.0f;
    return static_cast<float>(platform::c_number::ParseDouble(key));
}

SpeedChoice ChooseShotSpeed(std::span<const CBall> sorted, int ballCount, bool putter,
                            float puttGridStep) {
    float distinct[4];
    int found = 0;
    // Only the first 20 records are examined, collecting up to four distinct speeds in (0, 160].
    const std::size_t examined = std::min<std::size_t>(sorted.size(), 20);
    for (std::size_t k = 0; k < examined && found < 4; ++k) {
        const float speed = sorted[k].m_speed;
        if (!(speed > 0 && speed <= kMaxBallSpeed)) continue;
        if (std::find(distinct, distinct + found, speed) == distinct + found)
            distinct[found++] = speed;
    }

    SpeedChoice choice;
    if (found == 0 || ballCount < 2) return choice;
    auto pair = [&](float p, float q) {
        choice.speed = Pair(p, q);
        const double smaller = std::min(p, q);
        const double apart = std::fabs(p - q);
        // A pair too far apart is flagged as a frame gap. For example, 10 and 30 are 20 apart,
        // above 10 / 1.5 = 6.67. A putt whose pair lies within the grid step is not flagged.
        if (apart > (putter ? smaller / 1.2 : smaller / 1.5) &&
            !(putter && apart <= puttGridStep)) {
            choice.frameGap = true;
            choice.gapFirst = p;
            choice.gapSecond = q;
        }
    };
    const float* u = distinct;
    switch (found) {
        case 1:
            choice.speed = u[0];
            break;
        case 2:
            pair(u[0], u[1]);
            break;
        case 3:
            choice.speed = Triple(u[0], u[1], u[2]);
            break;
        default: {
            const float a = std::fabs(u[0] - u[1]);
            const float b = std::fabs(u[1] - u[2]);
            const float c = std::fabs(u[2] - u[3]);
            // The largest adjacent difference decides which speeds are kept. When it is at the
            // front, u[0] is dropped; when it is at the back, u[3] is dropped. Otherwise the
            // middle difference is largest, and the outer pair with the smaller difference is
            // averaged: 10, 11, 20, 21 give 20.5.
            if (a >= b && a >= c) {
                choice.speed = Triple(u[1], u[2], u[3]);
            } else if (c >= b && c >= a) {
                choice.speed = Triple(u[0], u[1], u[2]);
            } else if (c <= a) {
                pair(u[2], u[3]);
            } else {
                pair(u[0], u[1]);
            }
        }
    }
    // A flagged frame gap keeps the pair's average and skips the mode.
    if (choice.frameGap) return choice;
    const float mode = SpeedMode(sorted);
    if (mode > 0 && choice.speed != SHOT_NO_VALUE) choice.speed = mode;
    return choice;
}

SideSpinResult SideSpinFromPath(const ClubPathPoints& points, float HAngle, float speed,
                                const CRectT& ball, int imageHeight) {
    SideSpinResult result;
    // The factor k is 7% of the speed.
    const float k = speed * 7 / 100;
    auto fromAngle = [&] {
        const float product = k * (HAngle * 120);
        result.spin = product * 17 / 100;
        result.clubPath = result.spin > 0 ? CLUB_PATH_SLICE : CLUB_PATH_HOOK;
    };

    if (points.Complete()) {
        const int sx = points.startX, sy = points.startY, ex = points.endX, ey = points.endY;
        const int dx = sx - ex;
        // The slope is an integer quotient, truncated; a vertical path uses a divisor of 1.
        const int slope = (ey - sy) / (dx == 0 ? 1 : dx);
        // In upward rows Y = H - y the club's line is Y = b + slope x.
        const float b = static_cast<float>((imageHeight - sy) - sx * slope);
        result.crossed = true;
        // crossX is where the club line meets the ball's row, in the same upward rows.
        result.crossX = (static_cast<float>(imageHeight - ball.m_y) - b) /
                        NonZeroFloat(static_cast<float>(slope));
        const float x = result.crossX;
        const int bx = ball.m_x;
        // A horizontal or vertical path counts as not crossing the ball.
        const bool crossesBall = sx != ex && sy != ey;
        if (dx > 0 && HAngle < 0) {
            if (bx < x && crossesBall) {
                const float product = k * (-(x - bx) * 120);
                result.spin = product * 8 / 100;
                result.clubPath = CLUB_PATH_OUT_IN_HOOK;
                result.pathLine = "-> Side Spin(Out->In => Hook) <-\n";
            } else {
                const float product = k * static_cast<float>(dx * 120);
                result.spin = product * 10 / 100;
                result.clubPath = CLUB_PATH_OUT_IN_FADE;
                result.pathLine = "-> Side Spin(Out->In => Fade) <-\n";
            }
        } else if (dx < 0 && HAngle > 0) {
            if (bx > x && crossesBall) {
                const float product = k * ((bx - x) * 120);
                result.spin = product * 8 / 100;
                result.clubPath = CLUB_PATH_IN_OUT_SLICE;
                result.pathLine = "-> Side Spin(In->Out => Slice) <-\n";
            } else {
                const float product = k * static_cast<float>(dx * 120);
                result.spin = product * 10 / 100;
                result.clubPath = CLUB_PATH_IN_OUT_DRAW;
                result.pathLine = "-> Side Spin(In->Out => Draw) <-\n";
            }
        } else {
            // When the path's direction and the angle's sign disagree, or either is zero, spin
            // comes from the path width and the angle together.
            const float product = static_cast<float>(std::abs(dx) * 0.5 * HAngle * 0.5 * 120 * k);
            result.spin = product * 17 / 100;
            result.clubPath = result.spin > 0 ? CLUB_PATH_SLICE : CLUB_PATH_HOOK;
            result.pathLine = "-> Side Spin(Slice/Hook) <-\n";
        }
    }
    // With no complete path, or a spin of 2500 or more in size, the angle alone decides, and
    // adjusted marks it.
    if (!points.Complete() || result.spin <= -2500 || result.spin >= 2500) {
        fromAngle();
        result.adjusted = true;
    }
    return result;
}

float FinishSideSpin(float spin, int clubPath, bool driver) {
    // Spin for clubs other than the driver is cut to 85%. A zero spin becomes 152.8, signed by the
    // club path.
    if (!driver) spin = spin * 85 / 100;
    if (spin == 0) spin = clubPath == CLUB_PATH_SLICE ? 152.8f : -152.8f;
    return spin;
}
