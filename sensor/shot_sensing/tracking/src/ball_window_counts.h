#pragma once
// The pixel counts of a ball scan's windows, one grid row at a time, from one pass over the
// pixels they cover. The scan tests a window at every 4th column and row, and the windows
// overlap four times over in each direction; counting each window on its own reads every
// pixel about six times. Here each image row's bright pixels are counted once, as the rows
// enter the band of the current grid row, and the band's count slides down with them: most
// bands of an empty tee hold no bright window, and nothing more is counted for them. A band
// that may hold one gets each column's count over the window's rows (moved down from the last
// band that asked by the rows that enter and leave) and a running total across.
//
// A count here is exactly what CountPixelsAbove gives for the window, and the window test
// what IsWindowBright gives, for every window that lies wholly inside the image (the clamp
// then leaves it as it is). Windows at the image's edge, levels that count every pixel or
// none, and areas wider or images taller than the storage are left to the caller (Covers is
// false).
#include <cstdint>

class BallWindowCounts {
  public:
    // Columns the storage holds; the sensor's regions are 320 and 480 wide.
    static constexpr int kMaxColumns = 2048;
    // Image rows the storage holds; the regions are 320 and 480 high.
    static constexpr int kMaxRows = 2048;

    // Windows of windowWidth x windowHeight at columns firstColumn .. lastColumn (inclusive)
    // of the image, bright above `level`.
    BallWindowCounts(const unsigned char* image, int width, int height, int level, int windowWidth,
                     int windowHeight, int firstColumn, int lastColumn);

    // Moves to the windows whose top row is y; y grows from call to call. False when the
    // row's windows are not counted here.
    bool SetRow(int y);
    // Whether the window at column x of the current row is counted here.
    bool Covers(int x) const { return m_rowCounted && x >= m_left && x + m_windowWidth <= m_right; }
    // The pixels above the level in the current row's whole band (Covers of some x): no window
    // counted here has more, so a band of no more than a window's threshold holds no bright
    // window.
    int BandCount() const { return m_band; }
    // The count of the window at column x of the current row (Covers(x)).
    int Count(int x) {
        // Counted by columns only for a row that asks: most rows of an empty tee never do.
        if (!m_runningMade) MakeRunning();
        const int k = x - m_left;
        return static_cast<int>(m_running[k + m_windowWidth] - m_running[k]);
    }

  private:
    // Counts the bright pixels of the rows top .. bottom - 1 (into m_rowCounts) and returns
    // their sum.
    int CountRows(int top, int bottom);
    // Adds (or takes away) the rows top .. bottom - 1 to the column counts.
    void AddRows(int top, int bottom, bool add);
    // Moves the column counts to the current row, and sums them across.
    void MakeRunning();

    const unsigned char* m_image;
    int m_width;
    int m_height;
    unsigned char m_limit = 0;
    int m_windowWidth;
    int m_windowHeight;
    int m_left = 0;   // the first column counted
    int m_right = 0;  // past the last column counted; m_left when nothing is counted
    int m_top = -1;   // the current row's top, -1 before the first
    bool m_rowCounted = false;
    bool m_runningMade = false;  // m_running holds the current row's sums
    int m_band = 0;              // the bright pixels of the current row's band
    int m_columnsTop = -1;       // the top of the rows m_columns counts, -1 before the first
    // Per image row counted so far: its pixels above the level from m_left to m_right.
    std::uint16_t m_rowCounts[kMaxRows];
    // Per column from m_left: its pixels above the level in the current row's window rows
    // (at most the window's height).
    std::uint16_t m_columns[kMaxColumns];
    // m_running[k]: the sum of the first k columns.
    std::int32_t m_running[kMaxColumns + 1];
};
