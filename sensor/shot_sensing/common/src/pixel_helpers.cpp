#include "common/pixel_helpers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// Pixels of a row brighter than the level. Counted in blocks of 16, whose fixed length lets
// the compiler count each block with a few vector instructions: the detection windows are 17
// to 60 pixels wide and counted many times per frame.
int CountRowAbove(const unsigned char* row, int length, int level) {
    if (level < 0) return length;
    if (level >= 255) return 0;
    const unsigned char limit = static_cast<unsigned char>(level);
    int count = 0;
    int x = 0;
    for (; x + 16 <= length; x += 16) {
        unsigned block = 0;
        for (int i = 0; i < 16; ++i) block += row[x + i] > limit;
        count += static_cast<int>(block);
    }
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
