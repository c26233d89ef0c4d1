/*
 * Wraps caller-given storage as a summed-area table of pixel counts and answers box counts from
 * it. Build counts the pixels above a level over the whole image. BuildChange also writes the
 * change mask and difference, and it limits the table to the rectangle clipped to the image. Count
 * and IsBright read whichever was built last, clipped to its region.
 */
#include "analysis/pixel_count_table.h"

#include <algorithm>
#include <cstring>

#include "common/pixel_helpers.h"

// The rows index sits after the table's entries in the same storage; each row starts mapped to its
// own table row, the uncompressed layout.
PixelCountTable::PixelCountTable(std::uint32_t* storage, int width, int height)
    : m_table(storage),
      m_rows(storage + TableEntries(width, height)),
      m_width(width),
      m_height(height),
      m_region{0, 0, width, height} {
    for (int y = 0; y <= height; ++y) m_rows[y] = static_cast<std::uint32_t>(y);
}

void PixelCountTable::Build(const unsigned char* image, int level, change_pass::Kernel kernel) {
    m_region = {0, 0, m_width, m_height};
    // Levels 0 to 254 go to the vector counts, which may leave rows that add nothing unstored.
    if (level >= 0 && level < 255) {
        change_pass::CountAbove(kernel, image, m_width, m_height, level, m_table, m_rows);
        return;
    }
    // Every pixel, or none: the vectorised counts take levels of a byte.
    for (int y = 0; y <= m_height; ++y) m_rows[y] = static_cast<std::uint32_t>(y);
    // Uncompressed: a negative level counts every pixel, 255 or more counts none, and each row has
    // its own table row.
    const std::size_t stride = static_cast<std::size_t>(m_width) + 1;
    std::memset(m_table, 0, stride * sizeof *m_table);
    for (int y = 0; y < m_height; ++y) {
        const unsigned char* row = image + static_cast<std::size_t>(y) * m_width;
        const std::uint32_t* above = m_table + static_cast<std::size_t>(y) * stride;
        std::uint32_t* out = m_table + static_cast<std::size_t>(y + 1) * stride;
        out[0] = 0;
        std::uint32_t rowCount = 0;
        for (int x = 0; x < m_width; ++x) {
            rowCount += row[x] > level;
            out[x + 1] = above[x + 1] + rowCount;
        }
    }
}

void PixelCountTable::BuildChange(int level, unsigned char* mask, unsigned char* difference,
                                  const unsigned char* before, const unsigned char* frame,
                                  const CRectT& rect, change_pass::Kernel kernel) {
    // Clamping in 64 bits keeps x + width from overflowing int before the clip.
    auto clip = [](std::int64_t value, int limit) {
        return static_cast<int>(std::clamp<std::int64_t>(value, 0, limit));
    };
    const int left = clip(rect.m_x, m_width), top = clip(rect.m_y, m_height);
    // Right and bottom stay no less than left and top, so a rectangle outside the image gives an
    // empty region, not a negative one.
    m_region = {left, top, std::max(left, clip(std::int64_t{rect.m_x} + rect.m_width, m_width)),
                std::max(top, clip(std::int64_t{rect.m_y} + rect.m_height, m_height))};
    change_pass::RunWith(kernel, level, {before, frame, m_width}, m_region,
                         {mask, difference, m_table, m_rows});
}

// Clips rect to the last built region and sums its four corners, 0 for an empty overlap. E.g.
// region columns 10 to 50 and rect x 5, width 10: left 0, right 5, the region's first five
// columns.
int PixelCountTable::Count(const CRectT& rect) const {
    // Clipped to the region, in the region's coordinates.
    auto clip = [](std::int64_t value, int low, int high) {
        return static_cast<int>(std::clamp<std::int64_t>(value, low, high) - low);
    };
    const change_pass::Span& r = m_region;
    const int left = clip(rect.m_x, r.left, r.right);
    const int top = clip(rect.m_y, r.top, r.bottom);
    const int right = clip(std::int64_t{rect.m_x} + rect.m_width, r.left, r.right);
    const int bottom = clip(std::int64_t{rect.m_y} + rect.m_height, r.top, r.bottom);
    if (left >= right || top >= bottom) return 0;
    return static_cast<int>(At(right, bottom) - At(left, bottom) - At(right, top) + At(left, top));
}

// The window is clamped to the image first, so the percentage is of the clamped size; Count still
// clips it to the region.
bool PixelCountTable::IsBright(CRectT window, int percent) const {
    window.Clamp(m_width, m_height);
    return Count(window) > PercentOf(percent, window.m_width, window.m_height);
}
