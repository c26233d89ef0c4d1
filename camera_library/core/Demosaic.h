#pragma once
// The demosaic kernel behind CAlgorithm's Bayer2RGB24 and Bayer2Y8 operations.
//
// The mosaic is walked in 2 x 2 cells. Cells on the border (first and last cell row and
// column) take the copy rule: the cell's red and blue samples for every pixel, the mean of
// its two greens at the red and blue sites. Every other cell is interpolated bilinearly.
// The border cells are peeled off, and the kernel is templated on the colour phase and on
// the output, so the inner loop has no per-pixel branch.
#include <cstddef>
#include <cstring>

#include "core/ColourTables.h"
#include "ocellan/Ocellan.h"

namespace demosaic {

enum class Colour { Red, Green, Blue };

// Colour of the site at cell position (dx, dy) for phase P.
template <BayerPattern P>
constexpr Colour SiteColour(int dx, int dy) {
    constexpr Colour kCells[4][4] = {
        {Colour::Red, Colour::Green, Colour::Green, Colour::Blue},   // BAYER_RG
        {Colour::Blue, Colour::Green, Colour::Green, Colour::Red},   // BAYER_BG
        {Colour::Green, Colour::Red, Colour::Blue, Colour::Green},   // BAYER_GR
        {Colour::Green, Colour::Blue, Colour::Red, Colour::Green}};  // BAYER_GB
    return kCells[P][dy * 2 + dx];
}

// Where the colour's site `which` (0 or 1: greens have two) lies in the cell, as dy * 2 + dx.
template <BayerPattern P>
constexpr int SiteIndex(Colour colour, int which) {
    for (int k = 0; k < 4; ++k)
        if (SiteColour<P>(k & 1, k >> 1) == colour && which-- == 0) return k;
    return -1;
}

// Blue-green-red output through the balance tables.
struct Rgb24Out {
    unsigned char* dst;
    const unsigned char* wbBlue;
    const unsigned char* wbRed;

    void Put(std::ptrdiff_t i, int r, int g, int b) const {
        unsigned char* o = dst + 3 * i;
        o[0] = wbBlue[b];
        o[1] = static_cast<unsigned char>(g);
        o[2] = wbRed[r];
    }
    void CopyPixel(std::ptrdiff_t to, std::ptrdiff_t from) const {
        std::memcpy(dst + 3 * to, dst + 3 * from, 3);
    }
    void CopyRun(std::ptrdiff_t to, std::ptrdiff_t from, std::ptrdiff_t count) const {
        std::memcpy(dst + 3 * to, dst + 3 * from, 3 * count);
    }
};

// Luminance output; lumaBlue and lumaRed are the luminance weights of bytes 0 and 2 composed
// with the balance tables, so this gives the bits of Rgb24Out followed by RGB2Y8.
struct Y8Out {
    unsigned char* dst;
    const int* lumaBlue;
    const int* lumaRed;

    void Put(std::ptrdiff_t i, int r, int g, int b) const {
        dst[i] =
            static_cast<unsigned char>((lumaBlue[b] + colour_tables::kY1[g] + lumaRed[r]) >> 16);
    }
    void CopyPixel(std::ptrdiff_t to, std::ptrdiff_t from) const { dst[to] = dst[from]; }
    void CopyRun(std::ptrdiff_t to, std::ptrdiff_t from, std::ptrdiff_t count) const {
        std::memcpy(dst + to, dst + from, count);
    }
};

// The cell at (x, y) by the copy rule.
template <BayerPattern P, class Out>
inline void CopyCell(const unsigned char* mosaic, std::ptrdiff_t stride, int x, int y,
                     const Out& out) {
    constexpr int kRed = SiteIndex<P>(Colour::Red, 0), kBlue = SiteIndex<P>(Colour::Blue, 0);
    constexpr int kGreen0 = SiteIndex<P>(Colour::Green, 0);
    constexpr int kGreen1 = SiteIndex<P>(Colour::Green, 1);
    const std::ptrdiff_t i = y * stride + x;
    const unsigned char* c = mosaic + i;
    const std::ptrdiff_t at[4] = {0, 1, stride, stride + 1};
    const int red = c[at[kRed]], blue = c[at[kBlue]];
    const int green0 = c[at[kGreen0]], green1 = c[at[kGreen1]];
    const int greenMean = (green0 + green1) >> 1;
    out.Put(i + at[kRed], red, greenMean, blue);
    out.Put(i + at[kBlue], red, greenMean, blue);
    out.Put(i + at[kGreen0], red, green0, blue);
    out.Put(i + at[kGreen1], red, green1, blue);
}

// One pixel of an interior cell; p points at its sample.
template <BayerPattern P, int dx, int dy, class Out>
inline void BilinearPixel(const unsigned char* p, std::ptrdiff_t stride, std::ptrdiff_t i,
                          const Out& out) {
    constexpr Colour site = SiteColour<P>(dx, dy);
    if constexpr (site == Colour::Green) {
        const int across = (p[-1] + p[1]) >> 1;
        const int upDown = (p[-stride] + p[stride]) >> 1;
        if constexpr (SiteColour<P>(dx ^ 1, dy) == Colour::Red)
            out.Put(i, across, p[0], upDown);
        else
            out.Put(i, upDown, p[0], across);
    } else {
        const int cross = (p[-stride] + p[stride] + p[-1] + p[1]) >> 2;
        const int diagonal = (p[-stride - 1] + p[-stride + 1] + p[stride - 1] + p[stride + 1]) >> 2;
        if constexpr (site == Colour::Red)
            out.Put(i, p[0], cross, diagonal);
        else
            out.Put(i, diagonal, cross, p[0]);
    }
}

// Interior cells of the row pair at y, from cell column xBegin to xEnd (both even, exclusive
// end).
template <BayerPattern P, class Out>
inline void BilinearCells(const unsigned char* mosaic, std::ptrdiff_t stride, int y, int xBegin,
                          int xEnd, const Out& out) {
    const unsigned char* top = mosaic + y * stride;
    const std::ptrdiff_t i0 = y * stride;
    for (int x = xBegin; x < xEnd; x += 2) {
        BilinearPixel<P, 0, 0>(top + x, stride, i0 + x, out);
        BilinearPixel<P, 1, 0>(top + x + 1, stride, i0 + x + 1, out);
        BilinearPixel<P, 0, 1>(top + stride + x, stride, i0 + stride + x, out);
        BilinearPixel<P, 1, 1>(top + stride + x + 1, stride, i0 + stride + x + 1, out);
    }
}

// A vectorised kernel for the interior cells of a row pair: handles a leading part of the
// cells from xBegin to xEnd and returns where the scalar cells take over. This one handles
// none.
// Border does the same for the cells of the first and last row pair, by the copy rule.
struct NoFastRows {
    template <class Out>
    int operator()(const unsigned char*, std::ptrdiff_t, int, int xBegin, int, const Out&) const {
        return xBegin;
    }
    template <class Out>
    int Border(const unsigned char*, std::ptrdiff_t, int, int xBegin, int, const Out&) const {
        return xBegin;
    }
};

// Whether the vectorised kernels may run (they do by default where the processor has them);
// tests switch them off to check the scalar kernel on its own.
bool Vectorised();
void SetVectorised(bool allowed);

// Demosaics width x height (any size; see CAlgorithm.h for odd sizes) into out.
template <BayerPattern P, class Out, class FastRows = NoFastRows>
void Run(const unsigned char* mosaic, int width, int height, const Out& out,
         const FastRows& fastRows = {}) {
    const int evenWidth = width & ~1;
    const int evenHeight = height & ~1;
    if (evenWidth < 2 || evenHeight < 2) return;
    const std::ptrdiff_t stride = width;
    const int lastCell = evenWidth - 2;
    for (int y = 0; y < evenHeight; y += 2) {
        if (y == 0 || y == evenHeight - 2) {
            const int from = fastRows.Border(mosaic, stride, y, 0, evenWidth, out);
            for (int x = from; x < evenWidth; x += 2) CopyCell<P>(mosaic, stride, x, y, out);
            continue;
        }
        CopyCell<P>(mosaic, stride, 0, y, out);
        if (lastCell > 0) {
            const int x = fastRows(mosaic, stride, y, 2, lastCell, out);
            BilinearCells<P>(mosaic, stride, y, x, lastCell, out);
            CopyCell<P>(mosaic, stride, lastCell, y, out);
        }
    }
    if (width != evenWidth)
        for (int y = 0; y < evenHeight; ++y)
            out.CopyPixel(y * stride + evenWidth, y * stride + evenWidth - 1);
    if (height != evenHeight) out.CopyRun(evenHeight * stride, (evenHeight - 1) * stride, width);
}

}  // namespace demosaic
