/*
 * Builds a reference Bayer demosaic for the tests to compare against, plus a fixed-point luma.
 * ColourAt maps a pixel to its filter colour for each of the four phases. Demosaic interpolates
 * only the even-sized part of the image, block by 2x2 block. Pixels in edge blocks use colours
 * from their own block, and inner pixels average their neighbours. Red and blue are then scaled by
 * Balanced, and an odd last column or row is copied from its neighbour.
 */
#include "reference_demosaic.h"

#include <algorithm>
#include <cstdint>

namespace reference {
namespace {

enum Colour { kRed, kGreen, kBlue };

// In BAYER_RG red sits at even column and even row and blue at odd and odd, with green on the
// other two sites; the other phases move that grid by one column or row.
Colour ColourAt(BayerPattern phase, int x, int y) {
    const bool oddX = x % 2 != 0, oddY = y % 2 != 0;
    switch (phase) {
        case BAYER_RG:
            return !oddX && !oddY ? kRed : oddX && oddY ? kBlue : kGreen;
        case BAYER_BG:
            return !oddX && !oddY ? kBlue : oddX && oddY ? kRed : kGreen;
        case BAYER_GR:
            return oddX && !oddY ? kRed : !oddX && oddY ? kBlue : kGreen;
        case BAYER_GB:
            return oddX && !oddY ? kBlue : !oddX && oddY ? kRed : kGreen;
    }
    return kGreen;
}

// A factor of 50 leaves the value unchanged: 100 with factor 75 gives 150, and 200 with factor 75
// is capped at 255.
int Balanced(int value, int factor) {
    return std::min(255, value * factor / 50);
}

}  // namespace

std::vector<unsigned char> Demosaic(const std::vector<unsigned char>& mosaic, int width, int height,
                                    BayerPattern phase, int red, int blue) {
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3, 0);
    const int ew = width - width % 2, eh = height - height % 2;
    // With fewer than two even rows or columns nothing is interpolated and the all-zero buffer is
    // returned.
    if (ew < 2 || eh < 2) return rgb;
    auto s = [&](int x, int y) { return int(mosaic[size_t(y) * width + x]); };
    auto px = [&](int x, int y) { return &rgb[(size_t(y) * width + x) * 3]; };
    for (int y = 0; y < eh; ++y) {
        for (int x = 0; x < ew; ++x) {
            const int cx = x - x % 2, cy = y - y % 2;
            const Colour site = ColourAt(phase, x, y);
            int r = 0, g = 0, b = 0;
            // Edge blocks read only inside their own 2x2 block, so no neighbour outside the image
            // is touched; when ew or eh is 2, every pixel takes this path.
            if (cy == 0 || cx == 0 || cx == ew - 2 || cy == eh - 2) {
                int greens[2], n = 0;
                for (int yy = cy; yy < cy + 2; ++yy) {
                    for (int xx = cx; xx < cx + 2; ++xx) {
                        switch (ColourAt(phase, xx, yy)) {
                            case kRed:
                                r = s(xx, yy);
                                break;
                            case kBlue:
                                b = s(xx, yy);
                                break;
                            case kGreen:
                                greens[n++] = s(xx, yy);
                                break;
                        }
                    }
                }
                g = site == kGreen ? s(x, y) : (greens[0] + greens[1]) / 2;
            } else if (site == kGreen) {
                g = s(x, y);
                const int across = (s(x - 1, y) + s(x + 1, y)) / 2;
                const int upDown = (s(x, y - 1) + s(x, y + 1)) / 2;
                (ColourAt(phase, x + 1, y) == kRed ? r : b) = across;
                (ColourAt(phase, x, y + 1) == kRed ? r : b) = upDown;
            } else {
                const int own = s(x, y);
                const int diagonal =
                    (s(x - 1, y - 1) + s(x + 1, y - 1) + s(x - 1, y + 1) + s(x + 1, y + 1)) / 4;
                g = (s(x, y - 1) + s(x, y + 1) + s(x - 1, y) + s(x + 1, y)) / 4;
                r = site == kRed ? own : diagonal;
                b = site == kBlue ? own : diagonal;
            }
            // Pixels are stored blue, green, red, and only red and blue are balanced.
            unsigned char* out = px(x, y);
            out[0] = static_cast<unsigned char>(Balanced(b, blue));
            out[1] = static_cast<unsigned char>(g);
            out[2] = static_cast<unsigned char>(Balanced(r, red));
        }
    }
    // The column copy runs first, so the row copy below also fills the corner pixel.
    for (int y = 0; y < eh && width != ew; ++y) std::copy_n(px(ew - 1, y), 3, px(ew, y));
    for (int x = 0; x < width && height != eh; ++x) std::copy_n(px(x, eh - 1), 3, px(x, eh));
    return rgb;
}

int Luma(const unsigned char* pixel) {
    // The weights 0.257, 0.504 and 0.098 scaled by 65536, as exact fractions.
    const std::int64_t sum = pixel[0] * std::int64_t{16842752} / 1000 +
                             pixel[1] * std::int64_t{33030144} / 1000 +
                             pixel[2] * std::int64_t{6422528} / 1000;
    // For 255 in every channel the sum is 14355331, which gives 219.
    return static_cast<int>(sum >> 16);
}

}  // namespace reference
