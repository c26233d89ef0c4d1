/*
 * Pixel operations on a raw frame in the caller's buffer: per-object white-balance and luminance
 * tables, colour-to-YUV and colour-to-plane conversion, software binning, flips, gamma lookups and
 * dark-frame subtraction. Each routine checks for non-positive sizes before touching memory, and
 * most work in place. SetRGBWB builds the balance tables under m_wbLock, and the demosaics read
 * them under the same lock. The binning and dark routines use the same_colour helpers to stay
 * inside the source frame.
 */
#include "core/CAlgorithm.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/ColourTables.h"
#include "core/SameColourBin.h"

namespace {

using std::ptrdiff_t;

// Number of samples of a width x height frame; 0 for an empty or negative size.
ptrdiff_t SampleCount(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<ptrdiff_t>(width) * height;
}

unsigned char BalanceEntry(int i, int factor) {
    // The factor is a percentage of 50, so 50 is the identity: i 200 with factor 60 gives 240, and
    // i 255 with factor 100 gives 510, clamped to 255. The 64-bit product keeps a large factor
    // from overflowing.
    const std::int64_t v = static_cast<std::int64_t>(i) * factor / 50;
    return static_cast<unsigned char>(std::clamp<std::int64_t>(v, 0, 255));
}

using same_colour::Inside;

template <class Sample>
void FlipRows(Sample* image, int width, int height) {
    for (int y = 0; y < height; ++y)
        std::reverse(image + ptrdiff_t(y) * width, image + ptrdiff_t(y + 1) * width);
}

template <class Sample>
void FlipColumns(Sample* image, int width, int height) {
    // Swaps row top with row bottom as the two move inward; the middle row of an odd height stays
    // where it is.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(image + ptrdiff_t(top) * width, image + ptrdiff_t(top + 1) * width,
                         image + ptrdiff_t(bottom) * width);
}

template <class Sample>
void Flip(Sample* image, int width, int height, bool flipColumn, bool flipRow) {
    if (flipColumn && flipRow)
        std::reverse(image, image + ptrdiff_t(width) * height);
    else if (flipRow)
        FlipRows(image, width, height);
    else if (flipColumn)
        FlipColumns(image, width, height);
}

// Sums of bin x bin blocks; 8-bit sums capped at 255, 16-bit ones divided into means (or,
// with sixteenBitSums, capped at 65535).
// Output (x, y) is written only after its block is read, and every block lies at or after
// its output index, so the bin works in place.
template <class Sample>
void BinMono(Sample* image, int width, int height, int bin, bool sixteenBitSums = false) {
    // The source is bin times wider, and block (x, y) starts at source row y x bin, column x x
    // bin. For bin 2, 16-bit samples 1000, 2000, 3000 and 4000 give 2500, while four 8-bit samples
    // of 100 sum to 400 and are written as 255.
    const ptrdiff_t srcWidth = ptrdiff_t(width) * bin;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint64_t sum = 0;
            const Sample* block = image + ptrdiff_t(y) * bin * srcWidth + ptrdiff_t(x) * bin;
            for (int by = 0; by < bin; ++by)
                for (int bx = 0; bx < bin; ++bx) sum += block[by * srcWidth + bx];
            Sample& out = image[ptrdiff_t(y) * width + x];
            if constexpr (sizeof(Sample) == 1)
                out = static_cast<Sample>(std::min<std::uint64_t>(sum, 255));
            else if (sixteenBitSums)
                out = static_cast<Sample>(std::min<std::uint64_t>(sum, 65535));
            else
                out = static_cast<Sample>(sum / bin / bin);
        }
    }
}

// As BinMono but over same-colour samples two apart, so the mosaic phase stays; in place for
// the same reason.
template <class Sample>
void BinColour(Sample* image, int width, int height, int bin) {
    const int srcWidth = width * bin;
    const int srcHeight = height * bin;
    // Same-colour samples lie two apart, so a source under 2 samples either way has no same-colour
    // neighbour to bin.
    if (srcWidth < 2 || srcHeight < 2) return;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint64_t sum = 0;
            same_colour::ForEachBinSample(x, y, bin, srcWidth, srcHeight, [&](ptrdiff_t at) {
                const unsigned s = image[at];
                // A 16-bit sample is divided by bin squared before it is added, so the sum
                // approximates a mean: for bin 2, four samples of 4000 add 1000 each, 4000 in all.
                if constexpr (sizeof(Sample) == 1)
                    sum += s;
                else
                    sum += s / unsigned(bin) / unsigned(bin);
            });
            const std::uint64_t cap = sizeof(Sample) == 1 ? 255 : 65535;
            image[ptrdiff_t(y) * width + x] = static_cast<Sample>(std::min(sum, cap));
        }
    }
}

}  // namespace

CAlgorithm::CAlgorithm() {
    SetRGBWB(50, 50);
}

void CAlgorithm::RGBYUV_Init() {
    SetRGBWB(50, 50);
}

void CAlgorithm::SetRGBWB(int red, int blue) {
    // Held while all four tables are rewritten; the demosaics hold it for a whole frame.
    std::lock_guard lock(m_wbLock);
    // The raw factors are kept beside the tables because the vectorised demosaics compute the
    // balance from them.
    m_wbRedValue = red;
    m_wbBlueValue = blue;
    for (int i = 0; i < 256; ++i) {
        m_wbRed[i] = BalanceEntry(i, red);
        m_wbBlue[i] = BalanceEntry(i, blue);
        // The luminance tables fold the balance into the blue and red weights, so the fused Y8
        // demosaic needs one lookup per colour.
        m_lumaBlue[i] = colour_tables::kY0[m_wbBlue[i]];
        m_lumaRed[i] = colour_tables::kY2[m_wbRed[i]];
    }
}

void CAlgorithm::RGB2YUV2(const unsigned char* rgb, unsigned short* yuv, int width, int height,
                          bool bottomUp) {
    using namespace colour_tables;
    if (SampleCount(width, height) == 0) return;
    for (int row = 0; row < height; ++row) {
        const unsigned char* src = rgb + ptrdiff_t(bottomUp ? height - 1 - row : row) * width * 3;
        unsigned short* dst = yuv + ptrdiff_t(row) * width;
        // Both chroma values of a pair come from the pair's first pixel; the second pixel adds
        // only its luminance.
        for (int x = 0; x < width; x += 2) {
            const unsigned char* p = src + ptrdiff_t(x) * 3;
            // The tables are fixed point: the sum is shifted down 16 bits, offset by 16 for luma
            // or 128 for chroma, and masked to a byte.
            const int y0 = (((kY0[p[0]] + kY1[p[1]] + kY2[p[2]]) >> 16) + 16) & 0xFF;
            const int v = (((kC439[p[0]] - kC071[p[2]] - kC368[p[1]]) >> 16) + 128) & 0xFF;
            dst[x] = static_cast<unsigned short>(v << 8 | y0);
            if (x + 1 < width) {
                const int u = (((kC439[p[2]] - kC291[p[1]] - kC148[p[0]]) >> 16) + 128) & 0xFF;
                const int y1 = (((kY0[p[3]] + kY1[p[4]] + kY2[p[5]]) >> 16) + 16) & 0xFF;
                dst[x + 1] = static_cast<unsigned short>(u << 8 | y1);
            }
        }
    }
}

// Forward order: pixel i is written at i after its bytes at 3i..3i+2 are read, so the
// output never overwrites a pixel still to be converted.
void CAlgorithm::RGB2Y8(const unsigned char* rgb, unsigned char* y, int width, int height) {
    const ptrdiff_t n = SampleCount(width, height);
    for (ptrdiff_t i = 0; i < n; ++i) {
        const unsigned char* p = rgb + 3 * i;
        y[i] = static_cast<unsigned char>(colour_tables::Luma(p[0], p[1], p[2]));
    }
}

void CAlgorithm::RGB2R8(const unsigned char* rgb, unsigned char* plane, int width, int height) {
    const ptrdiff_t n = SampleCount(width, height);
    // Byte 3i is read before byte i is written, and i never exceeds 3i, so plane may alias rgb.
    for (ptrdiff_t i = 0; i < n; ++i) plane[i] = rgb[3 * i];
}

void CAlgorithm::MonoBin(unsigned char* image8, unsigned short* image16, int width, int height,
                         int bin, bool sixteenBit, bool sixteenBitSums) {
    // A bin below 2 returns at once. Only the buffer chosen by sixteenBit is read; the other
    // pointer is not used.
    if (bin < 2 || height < 1 || width < 1) return;
    if (sixteenBit)
        BinMono(image16, width, height, bin, sixteenBitSums);
    else
        BinMono(image8, width, height, bin);
}

void CAlgorithm::ColorRAWBin(unsigned char* image8, unsigned short* image16, int width, int height,
                             int bin, bool sixteenBit) {
    if (bin < 2 || height < 1 || width < 1) return;
    if (sixteenBit)
        BinColour(image16, width, height, bin);
    else
        BinColour(image8, width, height, bin);
}

void CAlgorithm::SoftMisc(void* image, int width, int height, int bin, bool sixteenBit,
                          bool flipColumn, bool flipRow) {
    if (width <= 0 || height <= 0 || bin <= 0) return;
    const int w = width * bin;
    const int h = height * bin;
    if (sixteenBit)
        Flip(static_cast<unsigned short*>(image), w, h, flipColumn, flipRow);
    else
        Flip(static_cast<unsigned char*>(image), w, h, flipColumn, flipRow);
}

void CAlgorithm::Gamma(unsigned char* image, const unsigned char* table, int width, int height) {
    const ptrdiff_t n = SampleCount(width, height);
    for (ptrdiff_t i = 0; i < n; ++i) image[i] = table[image[i]];
}

void CAlgorithm::Gamma(unsigned short* image, const unsigned short* table, int width, int height) {
    const ptrdiff_t n = SampleCount(width, height);
    for (ptrdiff_t i = 0; i < n; ++i) image[i] = table[image[i]];
}

namespace {

// Every mean beyond the 16-bit dark range gives the same results as this cap, which keeps
// the sums below in range.
std::int64_t DarkMean(unsigned long mean) {
    return static_cast<std::int64_t>(std::min<unsigned long>(mean, 1UL << 40));
}

unsigned char DarkSubtracted(unsigned char p, std::int64_t mean, std::int64_t dark) {
    // Adds the frame's dark mean back, subtracts the pixel's dark value, then clamps: p 20, mean
    // 10, dark 25 gives 5; dark 40 gives 0.
    const std::int64_t level = p + mean - dark;
    return static_cast<unsigned char>(level <= 0 ? 0 : std::min<std::int64_t>(level, 255));
}

}  // namespace

void CAlgorithm::SubtractDark(unsigned char* image, int width, int height, unsigned long mean,
                              const unsigned short* dark, bool binned, int columnShift) {
    const std::int64_t m = DarkMean(mean);
    if (!binned) {
        const ptrdiff_t n = SampleCount(width, height);
        for (ptrdiff_t i = 0; i < n; ++i) image[i] = DarkSubtracted(image[i], m, dark[i]);
        return;
    }
    if (width < 2 || height < 2) return;
    const int outWidth = width / 2;
    const int outHeight = height / 2;
    const std::int64_t hot = m + 30;
    for (int r = 0; r < outHeight; ++r) {
        // Rows pair up so that the mosaic phase holds: r 0, 1, 2, 3 read R 0, 1, 4, 5, each with R
        // + 2, and Inside keeps both within the dark frame.
        const int R = 2 * r - (r % 2);
        const unsigned short* row0 = dark + ptrdiff_t(Inside(R, height)) * width;
        const unsigned short* row2 = dark + ptrdiff_t(Inside(R + 2, height)) * width;
        for (int c = 0; c < outWidth; ++c) {
            // Columns follow the same pattern, moved by columnShift, with the parity taken from c
            // alone: c 1 gives 1 with shift 0 and 3 with shift 1.
            const int C = 2 * (c + columnShift) - (c % 2);
            const int c0 = Inside(C, width);
            const int c2 = Inside(C + 2, width);
            const int d[4] = {row0[c0], row2[c0], row0[c2], row2[c2]};
            // A hot dark sample would darken its whole bin: the first one above the mean
            // by more than 30 counts only for 0.7, the other three 0.1 each.
            float w[4] = {0.25f, 0.25f, 0.25f, 0.25f};
            for (int k = 0; k < 4; ++k) {
                if (d[k] > hot) {
                    for (float& wk : w) wk = 0.1f;
                    w[k] = 0.7f;
                    break;
                }
            }
            // For example, with pixel 50, mean 10 and four dark samples of 20, none exceeds 40, so
            // D is 20 and the result is 40. If the first sample is 100 instead, D is 76, above the
            // level 60, and the pixel becomes 0.
            const float D = d[0] * w[0] + d[1] * w[1] + d[2] * w[2] + d[3] * w[3];
            unsigned char& p = image[ptrdiff_t(r) * outWidth + c];
            const float level = static_cast<float>(p + m);
            p = D >= level ? 0 : static_cast<unsigned char>(std::min(255.0, double(level - D)));
        }
    }
}

void CAlgorithm::SubtractBinDark(unsigned char* image, int width, int height, int bin,
                                 unsigned long mean, const unsigned short* dark) {
    if (SampleCount(width, height) == 0 || bin < 1) return;
    const int darkWidth = width * bin;
    const int darkHeight = height * bin;
    if (darkWidth < 2 || darkHeight < 2) return;
    const std::int64_t m = DarkMean(mean);
    const std::int64_t samples = std::int64_t{bin} * bin;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            std::int64_t sum = 0;
            same_colour::ForEachBinSample(c, r, bin, darkWidth, darkHeight,
                                          [&](ptrdiff_t at) { sum += dark[at]; });
            unsigned char& p = image[ptrdiff_t(r) * width + c];
            // The bin's dark sum becomes a mean: for bin 2, dark samples 12, 14, 16 and 18 give
            // 15.
            p = DarkSubtracted(p, m, sum / samples);
        }
}
