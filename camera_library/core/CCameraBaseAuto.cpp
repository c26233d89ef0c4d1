// Automatic exposure, gain and white balance: one feedback step per call on a raw frame, the
// period set by the calling thread. No state is kept between calls but the camera's fields,
// and all changes go through the model's setters, which clamp to the model's limits.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/CCameraBase.h"

namespace {

// The models whose 16-bit samples carry the measured value in their low byte.
constexpr const char* kLowByteModels[] = {
    "Grelva Omk120MC", "Grelva Omk120MM",    "Grelva Omk120MC-S",  "Grelva Omk120MM-S",
    "Grelva Omk130MM", "Grelva Omk120MC-SC", "Grelva Omk120MM-SC",
};

bool MeasuresLowByte(const char* model) {
    if (model == nullptr) return false;
    const std::string_view name(model);
    return std::any_of(std::begin(kLowByteModels), std::end(kLowByteModels),
                       [&](const char* m) { return name == m; });
}

// The raw frame's size: before software binning, unless the sensor bins.
struct RawSize {
    int width;
    int height;
};

RawSize RawFrameSize(const CCameraBase& camera) {
    if (camera.m_hardwareBin) return {camera.m_width, camera.m_height};
    return {camera.m_width * camera.m_bin, camera.m_height * camera.m_bin};
}

// The grid coordinate i of n across a size, the step taken in single precision.
int GridPosition(int i, int size, int n) {
    const float step = static_cast<float>(size) / static_cast<float>(n);
    return static_cast<int>(static_cast<float>(i) * step);
}

// One hundredth of the gain range, and never 0 for a range that exists: a model whose gain
// runs 1..100 would otherwise never move its gain.
int GainStep(int range, int hundredths) {
    const int step = hundredths * range / 100;
    return range > 0 ? std::max(step, 1) : step;
}

struct BlockStats {
    std::array<int, 256> mean;
    std::array<int, 256> deviation;
};

}  // namespace

void CCameraBase::AutoExpGain(const unsigned char* frame) {
    if (frame == nullptr) return;
    const auto [width, height] = RawFrameSize(*this);
    if (width <= 0 || height <= 0) return;
    const bool sixteenBit = m_output16Bits;
    // Little-endian words: byte 0 is the low byte.
    const int byteInWord = MeasuresLowByte(m_modelName) ? 0 : 1;

    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (int i = 0; i < 64; ++i) {
        const int x = GridPosition(i, width, 64);
        if (!(width / 5 < x && x < 4 * width / 5)) continue;
        for (int j = 0; j < 48; ++j) {
            const int y = GridPosition(j, height, 48);
            if (!(height / 5 < y && y < 4 * height / 5)) continue;
            const std::int64_t at = std::int64_t{y} * width + x;
            sum += sixteenBit ? frame[2 * at + byteInWord] : frame[at];
            ++count;
        }
    }
    // A region too small for any sample point gives nothing to measure.
    if (count == 0) return;

    const int bin = m_bin;
    std::int64_t b = sum / count + 1;
    if (!m_hardwareBin && !sixteenBit) b *= std::int64_t{bin} * bin;
    b = std::min<std::int64_t>(b, 255);

    const std::int64_t target = m_autoTargetBrightness;
    const auto p = [&](int k) { return target * k / 100; };
    const int range = m_gainMax - m_gainMin;
    const int step = GainStep(range, 1);
    const int doubleStep = GainStep(range, 2);
    const std::int64_t exposure = static_cast<std::int64_t>(m_exposureUs.load());
    const std::int64_t maxExposure = std::int64_t{m_autoMaxExpSec} * 1000000;
    const bool longExposure = exposure > 100000;
    const int rows = m_exposureRows;
    const bool autoExp = m_autoExp;
    const bool autoGain = m_autoGain;
    const int maxGain = m_autoMaxGain;

    const auto darker = [&] {
        const std::int64_t next = exposure - (b - target) * exposure / 400;
        SetExp(static_cast<std::uint64_t>(std::max<std::int64_t>(next, 0)), autoExp);
    };
    const auto brighter = [&] {
        const std::int64_t next = std::min(exposure + (target - b) * exposure / 200, maxExposure);
        SetExp(static_cast<std::uint64_t>(std::max<std::int64_t>(next, 0)), autoExp);
    };
    const auto gainDown = [&] { SetGain(std::max(1, m_gain - step), autoGain); };
    const auto gainUp = [&](int by) { SetGain(std::min(m_gain + by, maxGain), autoGain); };

    if (b > target + p(15)) {
        // Few exposure rows change the brightness in coarse steps: hold back near the band.
        const bool damped = (rows < 3 && b < target + p(30)) || (rows < 2 && b < target + p(45));
        if (!autoExp) {
            SetGain(m_gain - step, autoGain);
        } else if (longExposure) {
            darker();
        } else if (!autoGain) {
            if (!damped) darker();
        } else {
            if (!damped) darker();
            gainDown();
            if (rows < 3) gainDown();
        }
    } else if (b < target - p(15)) {
        const bool damped = (rows < 3 && b > target - p(30)) || (rows < 2 && b > target - p(45));
        if (!autoExp) {
            gainUp(doubleStep);
        } else if (!autoGain) {
            if (!damped) brighter();
        } else {
            gainUp(step);
            if (longExposure) {
                if (m_gain < maxGain)
                    gainUp(doubleStep);
                else
                    brighter();
            } else {
                if (!damped) brighter();
                gainUp(step);
            }
        }
    }
}

void CCameraBase::AutoWhiBal(const unsigned char* frame) {
    if (m_isColor && !m_output16Bits) AutoWB_RAW(frame);
}

void CCameraBase::Get_variance_ave_RAW(const unsigned char* frame, int x0, int y0, int blockWidth,
                                       int blockHeight, int stride, int height, int* devR,
                                       int* devG, int* devB, int* aveR, int* aveG, int* aveB) {
    const int pattern = std::clamp(static_cast<int>(m_bayerPattern), 0, 3);
    const unsigned char* colourOf = m_bayerColorIndex[pattern];
    // Visits every sample of the grid's cells that lies inside the frame, with its colour.
    const auto forEachSample = [&](auto&& visit) {
        for (int j = 0; j < 10; ++j) {
            const int row0 = y0 + GridPosition(j, blockHeight, 10);
            for (int i = 0; i < 10; ++i) {
                const int col0 = x0 + GridPosition(i, blockWidth, 10);
                for (int dy = 0; dy < 2; ++dy) {
                    const int row = row0 + dy;
                    if (row < 0 || row >= height) continue;
                    for (int dx = 0; dx < 2; ++dx) {
                        const int col = col0 + dx;
                        if (col < 0 || col >= stride) continue;
                        visit(colourOf[(row & 1) * 2 + (col & 1)],
                              frame[std::int64_t{row} * stride + col]);
                    }
                }
            }
        }
    };

    std::int64_t sums[3] = {};
    std::int64_t counts[3] = {};
    forEachSample([&](int colour, int sample) {
        sums[colour] += sample;
        ++counts[colour];
    });
    std::int64_t means[3];
    int* aves[3] = {aveR, aveG, aveB};
    const std::int64_t binScale = m_hardwareBin ? 1 : std::int64_t{m_bin} * m_bin;
    for (int c = 0; c < 3; ++c) {
        means[c] = sums[c] / (counts[c] + 1);
        *aves[c] = static_cast<int>(std::min<std::int64_t>(means[c] * binScale, 255));
    }

    int* devs[3] = {devR, devG, devB};
    const bool measure[3] = {*devR != 0, *devG != 0, *devB != 0};
    std::int64_t spread[3] = {};
    forEachSample([&](int colour, int sample) {
        spread[colour] += measure[colour] ? std::llabs(sample - means[colour]) : 1;
    });
    for (int c = 0; c < 3; ++c) *devs[c] = static_cast<int>(spread[c] / (counts[c] + 1));
}

void CCameraBase::AutoWB_RAW(const unsigned char* frame) {
    if (frame == nullptr) return;
    const auto [width, height] = RawFrameSize(*this);
    if (width <= 0 || height <= 0) return;
    // On the stack: the worker and the auto-exposure thread may both run a step at once.
    BlockStats red{}, green{}, blue{};
    std::uint64_t totals[3] = {};
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            const int block = r * 16 + c;
            int devR = 1, devG = 1, devB = 1;
            Get_variance_ave_RAW(frame, c * width / 16, r * height / 16, width / 16, height / 16,
                                 width, height, &devR, &devG, &devB, &red.mean[block],
                                 &green.mean[block], &blue.mean[block]);
            red.deviation[block] = devR;
            green.deviation[block] = devG;
            blue.deviation[block] = devB;
            totals[0] += static_cast<std::uint64_t>(devR);
            totals[1] += static_cast<std::uint64_t>(devG);
            totals[2] += static_cast<std::uint64_t>(devB);
        }
    }
    // Busy blocks weigh more: a flat block says little about the light's colour.
    const auto weighted = [](const BlockStats& s, std::uint64_t total) {
        double mean = 0.0;
        for (int i = 0; i < 256; ++i)
            mean += static_cast<double>(s.mean[i]) * static_cast<double>(s.deviation[i]) /
                    static_cast<double>(total + 1);
        return static_cast<std::int64_t>(mean);
    };
    const std::int64_t R = weighted(red, totals[0]);
    const std::int64_t G = weighted(green, totals[1]);
    const std::int64_t B = weighted(blue, totals[2]);
    const std::int64_t dRG = std::llabs(G - R);
    const std::int64_t dGB = std::llabs(G - B);
    if ((m_autoExp || m_autoGain) && dRG <= 10 && dGB <= 10) return;
    if (dRG < 5 && dGB < 5) return;

    // Small factors would stay put under the integer division: nudge them by one.
    const auto balanced = [&](int factor, std::int64_t channel) {
        std::int64_t next = factor * G / (channel + 1);
        if (next <= factor && G > channel && factor < 5) ++next;
        return static_cast<int>(next);
    };
    SetRGBBalance(balanced(m_wbRed, R), balanced(m_wbBlue, B), m_autoWB);
}
