#pragma once
// Counts of the pixels above a level in any rectangle of one image, each in constant time: a
// summed-area table of the image's pixels above the level. The shot search tests thousands
// of windows on one change mask; the table gives each count exactly as CountPixelsAbove does
// (the rectangle clipped to the image, a window of width or height 0 or less counting 0).
#include <cstdint>

#include "common/sensor_records.h"

class PixelCountTable {
  public:
    // Entries a table of a width x height image needs.
    static constexpr std::size_t Entries(int width, int height) {
        return static_cast<std::size_t>(width + 1) * static_cast<std::size_t>(height + 1);
    }

    // Works in the caller's storage of Entries(width, height) entries.
    PixelCountTable(std::uint32_t* storage, int width, int height);

    // Counts the image's pixels strictly brighter than `level`.
    void Build(const unsigned char* image, int level);
    int Count(const CRectT& rect) const;
    // Whether the rectangle, put through CRectT::Clamp, has more bright pixels than `percent`
    // of its clamped area: the detection's window test.
    bool IsBright(CRectT window, int percent) const;

    int Width() const { return m_width; }
    int Height() const { return m_height; }

  private:
    std::uint32_t At(int x, int y) const {
        return m_table[static_cast<std::size_t>(y) * (m_width + 1) + x];
    }

    std::uint32_t* m_table;
    int m_width;
    int m_height;
};
