#include "ball_window_counts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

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
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{lastColumn} + windowWidth, width);
    if (right - left < windowWidth || right - left > kMaxColumns) return;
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

bool BallWindowCounts::SetRow(int y) {
    m_rowCounted = false;
    if (m_right == m_left || y < 0 || std::int64_t{y} + m_windowHeight > m_height) return false;
    const int columns = m_right - m_left;
    if (m_top < 0 || y - m_top >= m_windowHeight) {
        std::fill_n(m_columns, columns, 0);
        AddRows(y, y + m_windowHeight, true);
    } else {
        AddRows(m_top, y, false);
        AddRows(m_top + m_windowHeight, y + m_windowHeight, true);
    }
    m_top = y;
    // Independent adds, unlike the running sums: the compiler does them in vector lanes.
    int band = 0;
    for (int k = 0; k < columns; ++k) band += m_columns[k];
    m_band = band;
    m_runningMade = false;
    m_rowCounted = true;
    return true;
}

void BallWindowCounts::MakeRunning() {
    const int columns = m_right - m_left;
    m_running[0] = 0;
    for (int k = 0; k < columns; ++k) m_running[k + 1] = m_running[k] + m_columns[k];
    m_runningMade = true;
}
