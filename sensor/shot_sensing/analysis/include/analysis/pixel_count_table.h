#pragma once
// Counts of the pixels above a level in any rectangle of one image, each in constant time: a
// summed-area table of the image's pixels above the level. The shot search tests thousands
// of windows on one change mask; the table gives each count exactly as CountPixelsAbove does
// (the rectangle clipped to the image, a window of width or height 0 or less counting 0).
//
// A table built with the change mask covers the mask's rectangle alone, the mask being 0
// everywhere else: a count clips its rectangle to that one.
#include <cstdint>

#include "analysis/change_pass.h"
#include "common/sensor_records.h"

class PixelCountTable {
  public:
    // Entries a table of a width x height image needs.
    static constexpr std::size_t Entries(int width, int height) {
        return TableEntries(width, height) + static_cast<std::size_t>(height + 1);
    }

    // Works in the caller's storage of Entries(width, height) entries.
    PixelCountTable(std::uint32_t* storage, int width, int height);

    // Counts the image's pixels strictly brighter than `level`.
    void Build(const unsigned char* image, int level,
               change_pass::Kernel kernel = change_pass::Fastest());
    // DiffMask(level, mask, difference, before, frame, rect) over the rectangle clamped to
    // the image, the table then counting the mask's set pixels: the pixels outside the
    // rectangle are left as they are and count as 0.
    void BuildChange(int level, unsigned char* mask, unsigned char* difference,
                     const unsigned char* before, const unsigned char* frame, const CRectT& rect,
                     change_pass::Kernel kernel = change_pass::Fastest());
    // Where the table counts: the whole image, or the change mask's rectangle.
    const change_pass::Span& Region() const { return m_region; }
    int Count(const CRectT& rect) const;
    // Whether the rectangle, put through CRectT::Clamp, has more bright pixels than `percent`
    // of its clamped area: the detection's window test.
    bool IsBright(CRectT window, int percent) const;

    int Width() const { return m_width; }
    int Height() const { return m_height; }

  private:
    static constexpr std::size_t TableEntries(int width, int height) {
        return static_cast<std::size_t>(width + 1) * static_cast<std::size_t>(height + 1);
    }
    // Entry (x, y) of the region's table.
    std::uint32_t At(int x, int y) const {
        return m_table[static_cast<std::size_t>(m_rows[y]) * (m_region.Width() + 1) + x];
    }

    std::uint32_t* m_table;
    std::uint32_t* m_rows;  // where each of the table's rows is kept
    int m_width;
    int m_height;
    change_pass::Span m_region;
};
