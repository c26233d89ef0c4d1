#include "common/pixel_helpers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The rectangle's part inside the image, as half-open column and row ranges.
struct Span {
    int left, top, right, bottom;
    bool Empty() const { return left >= right || top >= bottom; }
};

Span Inside(const CRectT& rect, int width, int height) {
    auto clip = [](std::int64_t value, int limit) {
        return static_cast<int>(std::clamp<std::int64_t>(value, 0, limit < 0 ? 0 : limit));
    };
    return Span{clip(rect.m_x, width), clip(rect.m_y, height),
                clip(std::int64_t{rect.m_x} + rect.m_width, width),
                clip(std::int64_t{rect.m_y} + rect.m_height, height)};
}

// Pixels of a row brighter than the level: the detection windows are 17 to 60 pixels wide and
// counted many times per frame, and the club areas' scans count whole areas. Counted 16 at a
// time in byte lanes, each lane's count moved into a wide sum before it could wrap; a row's
// last partial block is the 16 pixels that end it, with the ones already counted masked off.
int CountRowAbove(const unsigned char* row, int length, int level) {
    if (level < 0) return length;
    if (level >= 255) return 0;
    const unsigned char limit = static_cast<unsigned char>(level);
    int count = 0;
    int x = 0;
#if defined(__SSE2__)
    if (length >= 16) {
        // Signed byte comparison after moving both sides by 128 is the unsigned one.
        const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
        const __m128i biasedLimit = _mm_set1_epi8(static_cast<char>(limit ^ 0x80));
        const __m128i zero = _mm_setzero_si128();
        const auto above = [&](const unsigned char* p) {
            const __m128i pixels =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bias);
            return _mm_cmpgt_epi8(pixels, biasedLimit);  // -1 where above
        };
        __m128i lanes = zero;
        const auto flush = [&] {
            const __m128i sums = _mm_sad_epu8(lanes, zero);
            count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
            lanes = zero;
        };
        int inLanes = 0;
        for (; x + 16 <= length; x += 16) {
            lanes = _mm_sub_epi8(lanes, above(row + x));
            if (++inLanes == 255) {
                flush();
                inLanes = 0;
            }
        }
        if (x < length) {
            // Byte k of kLast + n is set for k >= 16 - n: the last n pixels of a block.
            alignas(16) static constexpr unsigned char kLast[32] = {
                0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            const __m128i last =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLast + (length - x)));
            lanes = _mm_sub_epi8(lanes, _mm_and_si128(above(row + length - 16), last));
            x = length;
        }
        flush();
    }
#endif
    for (; x < length; ++x) count += row[x] > limit;
    return count;
}

}  // namespace

int ClearRect(const CRectT& rect, unsigned char* image, int width, int height) {
    const Span span = Inside(rect, width, height);
    if (span.Empty() || !image) return 1;
    for (int y = span.top; y < span.bottom; ++y)
        std::memset(image + static_cast<std::size_t>(y) * width + span.left, 0,
                    static_cast<std::size_t>(span.right - span.left));
    return 1;
}

int CountPixelsAbove(const CRectT& rect, int width, int height, const unsigned char* image,
                     int level) {
    const Span span = Inside(rect, width, height);
    if (span.Empty() || !image) return 0;
    int count = 0;
    for (int y = span.top; y < span.bottom; ++y)
        count += CountRowAbove(image + static_cast<std::size_t>(y) * width + span.left,
                               span.right - span.left, level);
    return count;
}

bool CountExceeds(const CRectT& rect, int width, int height, const unsigned char* image, int level,
                  int threshold) {
    if (threshold < 0) return true;  // every count, even of no pixel, exceeds it
    const Span span = Inside(rect, width, height);
    if (span.Empty() || !image) return false;
    const int rowWidth = span.right - span.left;
    int remaining = rowWidth * (span.bottom - span.top);
    int count = 0;
    for (int y = span.top; y < span.bottom; ++y) {
        count +=
            CountRowAbove(image + static_cast<std::size_t>(y) * width + span.left, rowWidth, level);
        remaining -= rowWidth;
        if (count > threshold) return true;
        if (count + remaining <= threshold) return false;
    }
    return false;
}

bool IsWindowBright(CRectT window, int width, int height, const unsigned char* image, int level,
                    int percent) {
    window.Clamp(width, height);
    return CountExceeds(window, width, height, image, level,
                        PercentOf(percent, window.m_width, window.m_height));
}

void DiffMask(int level, unsigned char* mask, unsigned char* difference, const unsigned char* a,
              const unsigned char* b, const CRectT& rect, int width, int height) {
    const Span span = Inside(rect, width, height);
    if (span.Empty() || !mask || !difference || !a || !b) return;
    if (level < 0) level = 15;
    for (int y = span.top; y < span.bottom; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * width;
        for (int x = span.left; x < span.right; ++x) {
            const std::size_t i = row + x;
            const int d = std::abs(int{a[i]} - int{b[i]});
            difference[i] = static_cast<unsigned char>(d > level ? 255 : d);
            mask[i] = difference[i] == 255 && b[i] >= 120 ? 255 : 0;
        }
    }
}

int PercentOf(int a, int b, int c) {
    return static_cast<int>(std::int64_t{a} * b * c / 100);
}

int CompareBalls(const CBall* first, const CBall* second) {
    if (first->m_speed < second->m_speed) return -1;
    if (first->m_speed > second->m_speed) return 1;
    return 0;
}
