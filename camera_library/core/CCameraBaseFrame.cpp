// What a model's GetImage applies to a frame taken from the ring: hot-pixel repair, the
// demosaic chosen after the flips, the time mark and the image-type check.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/CCameraBase.h"
#include "core/TimeMark.h"
#include "platform/clock.h"

namespace {

// The phase a mosaic shows after mirroring its rows (flipRow) and/or its row order
// (flipColumn): a row flip swaps the colours within each row, a column flip the two rows.
BayerPattern PatternAfterFlips(BayerPattern sensor, bool flipRow, bool flipColumn) {
    // Indexed by sensor pattern, then by flips: none, row, column, both.
    static constexpr BayerPattern kAfterFlips[4][4] = {
        {BAYER_RG, BAYER_GR, BAYER_GB, BAYER_BG},
        {BAYER_BG, BAYER_GB, BAYER_GR, BAYER_RG},
        {BAYER_GR, BAYER_RG, BAYER_BG, BAYER_GB},
        {BAYER_GB, BAYER_BG, BAYER_RG, BAYER_GR},
    };
    const int flips = (flipRow ? 1 : 0) + (flipColumn ? 2 : 0);
    return kAfterFlips[sensor][flips];
}

// A demosaic of CAlgorithm, indexed by the phase it expects.
using Demosaic = void (CAlgorithm::*)(const unsigned char*, unsigned char*, int, int) const;

bool IsPattern(int pattern) {
    return pattern >= BAYER_RG && pattern <= BAYER_GB;
}

struct HotPixelFrame {
    int width;      // w: the frame's samples a row
    int height;     // h
    int listWidth;  // W: the row length the list indices were made for
    int distance;   // d: to the nearest sample of the same colour
    int bin;
    int columnShift;
    bool binnedFrame;
};

// Where a listed index lands in the frame, or false when it lies outside (a list made for
// another region).
bool Locate(const HotPixelFrame& f, std::uint32_t index, int& x, int& y) {
    const std::int64_t listWidth = f.listWidth;
    if (listWidth <= 0) return false;
    std::int64_t ly = index / listWidth;
    std::int64_t lx = index % listWidth;
    if (f.binnedFrame) {
        // Binning keeps the colour phase: the pixel's 2 x 2 cell moves, its place in it stays.
        lx = (lx % 2) + (lx / (2 * f.bin)) * 2 - f.columnShift;
        ly = (ly % 2) + (ly / (2 * f.bin)) * 2;
    }
    if (lx < 0 || ly < 0 || lx >= f.width || ly >= f.height) return false;
    x = static_cast<int>(lx);
    y = static_cast<int>(ly);
    return true;
}

// Repairs the listed pixels. Pixels near the frame's edge take a same-colour neighbour along
// the row (the one to the right near the top or left edge, else the one to the left), as long
// as that neighbour lies inside the frame. interiorAlways: an interior pixel always takes the
// mean of its left and right neighbours (dark hot pixels); otherwise it takes the mean of its
// four neighbours only when it stands out above that mean by more than `threshold`.
template <class Sample>
void RepairListed(Sample* frame, const HotPixelFrame& f, const std::uint32_t* list, int count,
                  bool interiorAlways, int threshold) {
    const int d = f.distance;
    for (int k = 0; k < count; ++k) {
        int x, y;
        if (!Locate(f, list[k], x, y)) continue;
        Sample* row = frame + static_cast<std::int64_t>(y) * f.width;
        Sample& p = row[x];
        const bool nearStart = x < d || y < d;
        const bool interior = !nearStart && x < f.width - d && y < f.height - d;
        if (interior) {
            const Sample left = row[x - d];
            const Sample right = row[x + d];
            if (interiorAlways) {
                p = static_cast<Sample>((int{left} + int{right}) / 2);
            } else {
                const int up = *(row - static_cast<std::int64_t>(d) * f.width + x);
                const int down = *(row + static_cast<std::int64_t>(d) * f.width + x);
                const int mean = (up + down + left + right) >> 2;
                if (int{p} - mean > threshold) p = static_cast<Sample>(mean);
            }
            continue;
        }
        const bool rightInside = x + d < f.width;
        const bool leftInside = x - d >= 0;
        if (nearStart ? rightInside : leftInside)
            p = row[nearStart ? x + d : x - d];
        else if (rightInside || leftInside)
            p = row[rightInside ? x + d : x - d];
    }
}

}  // namespace

void CCameraBase::HandleHotPixels(int columnShift, bool binnedFrame) {
    const int width = m_width;
    const int height = m_height;
    const int bin = m_bin;
    HotPixelFrame f{};
    f.width = binnedFrame ? width : width * bin;
    f.height = binnedFrame ? height : height * bin;
    f.listWidth = width * bin;
    f.distance = m_isColor ? 2 : 1;
    f.bin = bin > 0 ? bin : 1;
    f.columnShift = columnShift;
    f.binnedFrame = binnedFrame;
    if (f.width <= 0 || f.height <= 0) return;
    // Counts beyond the lists' size cannot be valid entries.
    const auto capped = [](int count, std::size_t size) {
        return count > 0 ? static_cast<int>(std::min<std::size_t>(count, size)) : 0;
    };
    const bool sixteenBit = m_output16Bits;
    // The lists may be rebuilt meanwhile by a region change or a finished dark capture.
    std::lock_guard lock(m_darkLock);
    if (m_hpcEnabled) {
        const int count = capped(m_hpcCountRoi, m_hpcListRoi.size());
        if (sixteenBit)
            RepairListed(reinterpret_cast<unsigned short*>(m_workFrame.get()), f, m_hpcListRoi,
                         count, false, 1280);
        else
            RepairListed(m_workFrame.get(), f, m_hpcListRoi, count, false, 5);
    }
    if (m_darkSubtract) {
        const int count = capped(m_darkHotCount, m_darkHotList.size());
        if (sixteenBit)
            RepairListed(reinterpret_cast<unsigned short*>(m_workFrame.get()), f, m_darkHotList,
                         count, true, 0);
        else
            RepairListed(m_workFrame.get(), f, m_darkHotList, count, true, 0);
    }
}

void CCameraBase::Bayer2RGB24(unsigned char* src, unsigned char* dst, int width, int height) {
    static constexpr Demosaic kByPattern[4] = {
        &CAlgorithm::Bayer2RGB24_RG, &CAlgorithm::Bayer2RGB24_BG, &CAlgorithm::Bayer2RGB24_GR,
        &CAlgorithm::Bayer2RGB24_GB};
    if (!IsPattern(m_bayerPattern)) return;
    const BayerPattern pattern = PatternAfterFlips(m_bayerPattern, m_flipRow, m_flipColumn);
    (m_algorithm.*kByPattern[pattern])(src, dst, width, height);
}

void CCameraBase::Bayer2Y8(unsigned char* src, unsigned char* dst, int width, int height) {
    static constexpr Demosaic kByPattern[4] = {&CAlgorithm::Bayer2Y8_RG, &CAlgorithm::Bayer2Y8_BG,
                                               &CAlgorithm::Bayer2Y8_GR, &CAlgorithm::Bayer2Y8_GB};
    if (!IsPattern(m_bayerPattern)) return;
    const BayerPattern pattern = PatternAfterFlips(m_bayerPattern, m_flipRow, m_flipColumn);
    (m_algorithm.*kByPattern[pattern])(src, dst, width, height);
}

void CCameraBase::AddTimeMark(unsigned char* image, int width, IMAGE_TYPE type) {
    if (type != IMAGE_8BIT && type != IMAGE_RGB24) return;
    DrawTimeMark(image, width, m_height, type == IMAGE_RGB24, platform::clock::LocalNow());
}

bool CCameraBase::isImgTypeSupported(IMG_TYPE type) {
    switch (type) {
        case IMG_RAW8:
            return m_supportsRaw8;
        case IMG_RGB24:
            return m_supportsRgb24;
        case IMG_RAW16:
            return m_supportsRaw16;
        case IMG_Y8:
            return m_supportsY8;
        case IMG_END:
            break;
    }
    return false;
}
