// Single-pixel tools on the work frame for hosts that repair pixels by hand: how far a pixel
// stands above the level of its row, and the repair of a lone bright pixel.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/CCameraBase.h"

namespace {

// The work frame as width x height samples of one or two bytes; coordinates outside it read
// as absent.
class WorkFrame {
  public:
    WorkFrame(unsigned char* frame, std::size_t bytes, int width, int height, bool sixteenBit)
        : m_frame(frame), m_width(width), m_height(height), m_sixteenBit(sixteenBit) {
        const std::uint64_t need = std::uint64_t(std::max(width, 0)) *
                                   std::uint64_t(std::max(height, 0)) * (sixteenBit ? 2 : 1);
        m_valid = width > 0 && height > 0 && need <= bytes;
    }

    bool Inside(int x, int y) const {
        return m_valid && x >= 0 && y >= 0 && x < m_width && y < m_height;
    }
    int At(int x, int y) const {
        const std::size_t i = static_cast<std::size_t>(y) * m_width + x;
        return m_sixteenBit ? reinterpret_cast<const unsigned short*>(m_frame)[i] : m_frame[i];
    }
    void Set(int x, int y, int value) {
        const std::size_t i = static_cast<std::size_t>(y) * m_width + x;
        if (m_sixteenBit)
            reinterpret_cast<unsigned short*>(m_frame)[i] =
                static_cast<unsigned short>(std::min(value, 65535));
        else
            m_frame[i] = static_cast<unsigned char>(std::min(value, 255));
    }
    int Width() const { return m_width; }
    bool SixteenBit() const { return m_sixteenBit; }

  private:
    unsigned char* m_frame;
    int m_width;
    int m_height;
    bool m_sixteenBit;
    bool m_valid = false;
};

int Net(const WorkFrame& f, int x, int y, int step) {
    if (!f.Inside(x, y)) return 0;
    const int p = f.At(x, y);
    // Walk away from the nearer edge, where the row has room.
    const int direction = x > f.Width() / 2 ? -1 : 1;
    int k = x + 4 * direction;
    int a = 0;
    while (true) {
        const int next = k + direction * step;
        if (!f.Inside(k, y) || !f.Inside(next, y)) return 0;
        a = f.At(k, y);
        const int b = f.At(next, y);
        if (a == b || 20 * std::abs(a - b) < std::min(a, b)) break;
        k = next;
    }
    return std::max(0, p - a);
}

}  // namespace

unsigned short CCameraBase::PixelNet(int x, int y, int width, int height, char step) {
    const WorkFrame frame(m_workFrame, m_workFrame.size(), width, height, m_output16Bits);
    return static_cast<unsigned short>(Net(frame, x, y, step));
}

void CCameraBase::DeNoise(int x, int y, int width, int height, std::uint32_t* count) {
    WorkFrame frame(m_workFrame, m_workFrame.size(), width, height, m_output16Bits);
    if (!frame.Inside(x, y)) return;
    const int d = m_isColor ? 2 : 1;
    const int p = frame.At(x, y);
    const int margin = frame.SixteenBit() ? 7680 : 30;
    // A lone bright pixel: every same-colour neighbour well below it.
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            if ((i == 0 && j == 0) || !frame.Inside(x + i * d, y + j * d)) continue;
            const int q = frame.At(x + i * d, y + j * d);
            if (!(p - q > margin && q <= p * 8 / 10)) return;
        }
    // Bright neighbours of its own make it part of a structure (a star), not noise.
    const int r = Net(frame, x, y, d);
    int bright = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            if ((i == 0 && j == 0) || !frame.Inside(x + i, y + j)) continue;
            if (Net(frame, x + i, y + j, d) > r * 3 / 10 && ++bright >= 2) return;
        }
    if (count != nullptr) ++*count;
    int sum = 0;
    int neighbours = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            if ((i == 0 && j == 0) || !frame.Inside(x + i * d, y + j * d)) continue;
            sum += frame.At(x + i * d, y + j * d);
            ++neighbours;
        }
    if (neighbours > 0) frame.Set(x, y, sum / neighbours);
}
