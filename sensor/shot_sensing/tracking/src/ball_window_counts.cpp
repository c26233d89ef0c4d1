/*
 * Counts the pixels above a level in every window of a band of rows, sliding the band down as
 * SetRow advances. SetRow keeps per-row counts and the band's total, and Count builds per-column
 * counts and their running sum only when first asked for a row. Calls must give SetRow a growing
 * y.
 */
#include "ball_window_counts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/pixel_helpers.h"

// Any rejected input returns with m_left equal to m_right, so every SetRow fails and Covers is
// false.
BallWindowCounts::BallWindowCounts(const unsigned char* image, int width, int height, int level,
                                   int windowWidth, int windowHeight, int firstColumn,
                                   int lastColumn)
    : m_image(image),
      m_width(width),
      m_height(height),
      m_windowWidth(windowWidth),
      m_windowHeight(windowHeight) {
    // Only where a byte comparison gives what the helpers count.
    if (!image || level < 0 || level >= 255 || windowWidth < 1 || windowHeight < 1 ||
        windowHeight > UINT16_MAX)
        return;
    m_limit = static_cast<unsigned char>(level);
    const int left = std::max(firstColumn, 0);
    // The last window starts at lastColumn and ends windowWidth later; 64-bit arithmetic keeps
    // that sum from overflowing before it is clamped to the width.
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{lastColumn} + windowWidth, width);
    // Too narrow for one window, or wider or taller than the arrays hold, counts nothing.
    if (right - left < windowWidth || right - left > kMaxColumns || height > kMaxRows) return;
    m_left = left;
    m_right = static_cast<int>(right);
}

namespace {

// Adds a row's bright pixels to the counts of its columns (Sign -1: takes them away), in
// blocks of 16 whose fixed length lets the compiler do each block in a few vector
// instructions, as the pixel helpers count. Restricted: the image bytes could otherwise
// alias the counts.
template <int Sign>
void AddRow(std::uint16_t* __restrict counts, const unsigned char* __restrict row, int columns,
            unsigned char limit) {
    int k = 0;
    for (; k + 16 <= columns; k += 16)
        for (int i = 0; i < 16; ++i)
            counts[k + i] = static_cast<std::uint16_t>(counts[k + i] + Sign * (row[k + i] > limit));
    // The columns left over after the last full block of 16.
    for (; k < columns; ++k)
        counts[k] = static_cast<std::uint16_t>(counts[k] + Sign * (row[k] > limit));
}

}  // namespace

void BallWindowCounts::AddRows(int top, int bottom, bool add) {
    const int columns = m_right - m_left;
    for (int y = top; y < bottom; ++y) {
        const unsigned char* row = m_image + static_cast<std::size_t>(y) * m_width + m_left;
        if (add)
            AddRow<1>(m_columns, row, columns, m_limit);
        else
            AddRow<-1>(m_columns, row, columns, m_limit);
    }
}

int BallWindowCounts::CountRows(int top, int bottom) {
    int sum = 0;
    for (int y = top; y < bottom; ++y) {
        const int count = CountPixelsAbove(CRectT(m_left, y, m_right - m_left, 1), m_width,
                                           m_height, m_image, m_limit);
        // Kept so a later SetRow can take this row away from the band without reading it again.
        m_rowCounts[y] = static_cast<std::uint16_t>(count);
        sum += count;
    }
    return sum;
}

bool BallWindowCounts::SetRow(int y) {
    m_rowCounted = false;
    // m_rowCounted is cleared first, so a failed call leaves Covers false.
    if (m_right == m_left || y < 0 || std::int64_t{y} + m_windowHeight > m_height) return false;
    // On the first row, or after a jump of a window's height or more, the whole band is recounted.
    // Otherwise only the rows that leave and enter are used: with a height of 16 and a move from 0
    // to 4, rows 0 to 3 are taken away and rows 16 to 19 are counted.
    if (m_top < 0 || y - m_top >= m_windowHeight) {
        m_band = CountRows(y, y + m_windowHeight);
    } else {
        for (int row = m_top; row < y; ++row) m_band -= m_rowCounts[row];
        m_band += CountRows(m_top + m_windowHeight, y + m_windowHeight);
    }
    m_top = y;
    m_runningMade = false;
    m_rowCounted = true;
    return true;
}

void BallWindowCounts::MakeRunning() {
    const int columns = m_right - m_left;
    // Rows that never asked may leave the column counts more than a window behind; those are
    // rebuilt from zero.
    if (m_columnsTop < 0 || m_top - m_columnsTop >= m_windowHeight) {
        std::fill_n(m_columns, columns, 0);
        AddRows(m_top, m_top + m_windowHeight, true);
    } else {
        AddRows(m_columnsTop, m_top, false);
        AddRows(m_columnsTop + m_windowHeight, m_top + m_windowHeight, true);
    }
    m_columnsTop = m_top;
    m_running[0] = 0;
    // Prefix sums, so Count subtracts two entries instead of adding windowWidth columns.
    for (int k = 0; k < columns; ++k) m_running[k + 1] = m_running[k] + m_columns[k];
    m_runningMade = true;
}
