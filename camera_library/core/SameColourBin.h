#pragma once
// Where the samples of a binned mosaic pixel lie in the frame it was binned from: output
// (x, y) of a bin b combines the b x b samples of its colour, two apart, from column
// (x mod 2) + (x / 2) x 2b and row (y mod 2) + (y / 2) x 2b. The software bins, the binned
// dark subtraction and a dark frame made from binned frames all go by it.
#include <cstddef>

namespace same_colour {

// The column (or row) of the same colour as v that lies inside 0..n-1 and is nearest to v:
// the binning and dark-frame reads go through it so that they never leave the frame.
// n must be at least 2, so that both colours have a column.
inline int Inside(int v, int n) {
    if (v < 0) return v & 1;
    if (v >= n) return (n - 1) - ((v - (n - 1)) & 1);
    return v;
}

inline int BinOrigin(int v, int bin) {
    return (v % 2) + (v / 2) * 2 * bin;
}

// Calls visit(index) for each of the bin x bin source samples of binned pixel (x, y) in a
// source frame of sourceWidth x sourceHeight (both at least 2).
template <class Visit>
void ForEachBinSample(int x, int y, int bin, int sourceWidth, int sourceHeight, Visit&& visit) {
    const int originX = BinOrigin(x, bin);
    const int originY = BinOrigin(y, bin);
    for (int by = 0; by < bin; ++by) {
        const std::ptrdiff_t row = std::ptrdiff_t(Inside(originY + 2 * by, sourceHeight));
        for (int bx = 0; bx < bin; ++bx)
            visit(row * sourceWidth + Inside(originX + 2 * bx, sourceWidth));
    }
}

}  // namespace same_colour
