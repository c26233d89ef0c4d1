#pragma once
// AVX2 kernels for the interior of the demosaic: 32 pixels of a row at a time, bit for bit
// the scalar kernel's results. Used only when the processor has AVX2 (demosaic::Vectorised).
//
// Means are taken in 8-bit lanes with truncation: floor((p + q) / 2) is the rounding-up
// average minus the low bit of p ^ q, and the mean of four is built from two such halves and
// the carry of their dropped bits. Balance and luminance are integer arithmetic equal to the
// tables (checked below at compile time), so the kernels look nothing up.
#include "core/Demosaic.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OCELLAN_HAVE_AVX2_KERNELS 1
#include <immintrin.h>

#define OCELLAN_AVX2 __attribute__((target("avx2")))

namespace demosaic::avx2 {

// Balance W[x] = min(255, x * f / 50) for factors up to kMaxFactor, where x * f fits 16 bits:
// n / 50 is ((n >> 1) * kFiftieth) >> 17.
inline constexpr int kMaxFactor = 257;
inline constexpr unsigned kFiftieth = 5243;
constexpr bool BalanceDivisionIsExact() {
    for (unsigned n = 0; n < 65536; ++n)
        if ((((n >> 1) * kFiftieth) >> 17) != n / 50) return false;
    return true;
}
static_assert(BalanceDivisionIsExact());

// Luminance: table entry T[x] is kWhole * x + ((x * kFraction) >> 16) for every byte x.
struct LumaWeight {
    int whole, fraction;
};
inline constexpr LumaWeight kLuma0{16842, 49284}, kLuma1{33030, 9438}, kLuma2{6422, 34604};
constexpr bool LumaSplitIsExact(const colour_tables::Table& table, LumaWeight w) {
    for (int x = 0; x < 256; ++x)
        if (table[x] != w.whole * x + ((x * w.fraction) >> 16)) return false;
    return true;
}
static_assert(LumaSplitIsExact(colour_tables::kY0, kLuma0));
static_assert(LumaSplitIsExact(colour_tables::kY1, kLuma1));
static_assert(LumaSplitIsExact(colour_tables::kY2, kLuma2));
// The luminance sum goes through signed 16-bit multiply-adds: byte 1's weight is split in two
// halves applied to 2 x g.
static_assert(kLuma1.whole % 2 == 0 && kLuma0.whole < 32768 && kLuma1.whole / 2 < 32768);

struct Halves {
    __m256i lo, hi;  // 16-bit lanes: pixels 0-7 and 16-23, then 8-15 and 24-31
};

OCELLAN_AVX2 inline __m256i Load(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// floor((p + q) / 2) per byte, and the bit it dropped.
OCELLAN_AVX2 inline __m256i MeanOfTwo(__m256i p, __m256i q, __m256i* dropped) {
    *dropped = _mm256_and_si256(_mm256_xor_si256(p, q), _mm256_set1_epi8(1));
    return _mm256_sub_epi8(_mm256_avg_epu8(p, q), *dropped);
}

// floor((2a + da + 2b + db) / 4) from two halves a, b and their dropped bits.
OCELLAN_AVX2 inline __m256i MeanOfHalves(__m256i a, __m256i da, __m256i b, __m256i db) {
    __m256i unused;
    return MeanOfTwo(_mm256_add_epi8(a, _mm256_and_si256(da, db)), b, &unused);
}

OCELLAN_AVX2 inline Halves Widen(__m256i v) {
    const __m256i zero = _mm256_setzero_si256();
    return {_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero)};
}

OCELLAN_AVX2 inline __m256i BalanceHalf(__m256i x, __m256i factor) {
    const __m256i n = _mm256_mullo_epi16(x, factor);
    return _mm256_srli_epi16(
        _mm256_mulhi_epu16(_mm256_srli_epi16(n, 1), _mm256_set1_epi16(short(kFiftieth))), 1);
}

OCELLAN_AVX2 inline Halves Balance(Halves x, __m256i factor) {
    return {BalanceHalf(x.lo, factor), BalanceHalf(x.hi, factor)};
}

OCELLAN_AVX2 inline __m256i LumaSum(__m256i bg, __m256i rf) {
    const __m256i weightsBG = _mm256_set1_epi32((kLuma1.whole / 2) << 16 | kLuma0.whole);
    const __m256i weightsRF = _mm256_set1_epi32(1 << 16 | kLuma2.whole);
    return _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(bg, weightsBG), _mm256_madd_epi16(rf, weightsRF)), 16);
}

// Luminance of 16 pixels given as 16-bit lanes.
OCELLAN_AVX2 inline __m256i LumaHalf(__m256i b, __m256i g, __m256i r) {
    const __m256i fraction = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mulhi_epu16(b, _mm256_set1_epi16(short(kLuma0.fraction))),
                         _mm256_mulhi_epu16(g, _mm256_set1_epi16(short(kLuma1.fraction)))),
        _mm256_mulhi_epu16(r, _mm256_set1_epi16(short(kLuma2.fraction))));
    const __m256i g2 = _mm256_add_epi16(g, g);
    const __m256i lo = LumaSum(_mm256_unpacklo_epi16(b, g2), _mm256_unpacklo_epi16(r, fraction));
    const __m256i hi = LumaSum(_mm256_unpackhi_epi16(b, g2), _mm256_unpackhi_epi16(r, fraction));
    return _mm256_packus_epi32(lo, hi);
}

// Red, green and blue of 32 consecutive interior pixels of one row, before balance.
struct Pixels {
    __m256i r, g, b;
};

// atEven at even x, atOdd at odd x (the odd bytes).
OCELLAN_AVX2 inline __m256i Alternate(__m256i atEven, __m256i atOdd) {
    return _mm256_blendv_epi8(atEven, atOdd, _mm256_set1_epi16(short(0xFF00)));
}

// The 32 pixels of the row at p (pixel x, x even), dy being the row's parity in the cell.
template <BayerPattern P, int dy>
OCELLAN_AVX2 inline Pixels Interpolate(const unsigned char* p, std::ptrdiff_t stride) {
    // One of the two sites of a row is green; the other colour is the row's own.
    constexpr bool colourAtEven = SiteColour<P>(0, dy) != Colour::Green;
    constexpr Colour rowColour = SiteColour<P>(colourAtEven ? 0 : 1, dy);
    const __m256i own = Load(p);
    __m256i dh, dv, dup, ddown;
    const __m256i across = MeanOfTwo(Load(p - 1), Load(p + 1), &dh);
    const __m256i upDown = MeanOfTwo(Load(p - stride), Load(p + stride), &dv);
    const __m256i cross = MeanOfHalves(across, dh, upDown, dv);
    const __m256i up = MeanOfTwo(Load(p - stride - 1), Load(p - stride + 1), &dup);
    const __m256i down = MeanOfTwo(Load(p + stride - 1), Load(p + stride + 1), &ddown);
    const __m256i diagonal = MeanOfHalves(up, dup, down, ddown);
    __m256i rowValue, otherValue, green;
    if constexpr (colourAtEven) {
        rowValue = Alternate(own, across);
        otherValue = Alternate(diagonal, upDown);
        green = Alternate(cross, own);
    } else {
        rowValue = Alternate(across, own);
        otherValue = Alternate(upDown, diagonal);
        green = Alternate(own, cross);
    }
    if constexpr (rowColour == Colour::Red)
        return {rowValue, green, otherValue};
    else
        return {otherValue, green, rowValue};
}

// Each cell's sample at column parity dx, in both bytes of the cell.
template <int dx>
OCELLAN_AVX2 inline __m256i CellSample(__m256i row) {
    constexpr char o = dx;
    const __m256i pick = _mm256_setr_epi8(o, o, 2 + o, 2 + o, 4 + o, 4 + o, 6 + o, 6 + o, 8 + o,
                                          8 + o, 10 + o, 10 + o, 12 + o, 12 + o, 14 + o, 14 + o, o,
                                          o, 2 + o, 2 + o, 4 + o, 4 + o, 6 + o, 6 + o, 8 + o, 8 + o,
                                          10 + o, 10 + o, 12 + o, 12 + o, 14 + o, 14 + o);
    return _mm256_shuffle_epi8(row, pick);
}

template <BayerPattern P, int k>
OCELLAN_AVX2 inline __m256i SiteSample(__m256i top, __m256i bottom) {
    return CellSample<k & 1>(k >> 1 ? bottom : top);
}

// The copy rule (CopyCell) for the 32 pixels of row dy of the 16 cells whose top-left sample p
// is: the cell's red and blue at every pixel, its own sample at a green site and the mean of
// the two greens at the others.
template <BayerPattern P, int dy>
OCELLAN_AVX2 inline Pixels CopyRule(const unsigned char* p, std::ptrdiff_t stride) {
    const __m256i top = Load(p), bottom = Load(p + stride);
    const __m256i red = SiteSample<P, SiteIndex<P>(Colour::Red, 0)>(top, bottom);
    const __m256i blue = SiteSample<P, SiteIndex<P>(Colour::Blue, 0)>(top, bottom);
    __m256i dropped;
    const __m256i mean =
        MeanOfTwo(SiteSample<P, SiteIndex<P>(Colour::Green, 0)>(top, bottom),
                  SiteSample<P, SiteIndex<P>(Colour::Green, 1)>(top, bottom), &dropped);
    const __m256i own = dy ? bottom : top;
    constexpr bool greenAtEven = SiteColour<P>(0, dy) == Colour::Green;
    return {red, greenAtEven ? Alternate(own, mean) : Alternate(mean, own), blue};
}

// Shuffle masks for StoreRgb24: within each 128-bit lane, byte k of part p of the 48-byte run
// is channel (16p + k) % 3 of pixel (16p + k) / 3; a mask takes its channel's bytes and zeroes
// the rest.
struct InterleaveMasks {
    alignas(32) signed char m[3][3][32];
};
constexpr InterleaveMasks MakeInterleaveMasks() {
    InterleaveMasks masks{};
    for (int part = 0; part < 3; ++part)
        for (int channel = 0; channel < 3; ++channel)
            for (int k = 0; k < 32; ++k) {
                const int byte = part * 16 + k % 16;
                masks.m[part][channel][k] =
                    byte % 3 == channel ? static_cast<signed char>(byte / 3) : -128;
            }
    return masks;
}
inline constexpr InterleaveMasks kInterleave = MakeInterleaveMasks();

OCELLAN_AVX2 inline __m256i InterleavePart(int part, __m256i b, __m256i g, __m256i r) {
    const auto* m = reinterpret_cast<const __m256i*>(kInterleave.m[part]);
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, _mm256_load_si256(m)),
                                           _mm256_shuffle_epi8(g, _mm256_load_si256(m + 1))),
                           _mm256_shuffle_epi8(r, _mm256_load_si256(m + 2)));
}

// Blue-green-red bytes of 32 pixels stored at out (96 bytes).
OCELLAN_AVX2 inline void StoreRgb24(unsigned char* out, __m256i b, __m256i g, __m256i r) {
    // Low lanes hold the run of pixels 0-15, high lanes that of 16-31.
    const __m256i p0 = InterleavePart(0, b, g, r);
    const __m256i p1 = InterleavePart(1, b, g, r);
    const __m256i p2 = InterleavePart(2, b, g, r);
    auto* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p0, 0x30));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p1, p2, 0x31));
}

// Start of the 32-pixel step after the one at x in a span ending at xEnd; the last step is
// moved back to end at xEnd (recomputing a few equal pixels), so a span of at least one step
// is covered whole.
inline int NextStep(int x, int xEnd) {
    x += 32;
    return x < xEnd && x + 32 > xEnd ? xEnd - 32 : x;
}

// Interior cells of the row pair at y from xBegin to xEnd in 32-pixel steps, stored by the
// kernel's Put; where the scalar cells take over (none once the span holds one step).
template <BayerPattern P, template <BayerPattern, bool> class Kernel, bool identity, class Out>
OCELLAN_AVX2 inline int InterpolatedCells(const Kernel<P, identity>& kernel,
                                          const unsigned char* mosaic, std::ptrdiff_t stride, int y,
                                          int xBegin, int xEnd, const Out& out) {
    if (xEnd - xBegin < 32) return xBegin;
    for (int x = xBegin; x < xEnd; x = NextStep(x, xEnd)) {
        const std::ptrdiff_t i = y * stride + x;
        kernel.Put(Interpolate<P, 0>(mosaic + i, stride), i, out);
        kernel.Put(Interpolate<P, 1>(mosaic + i + stride, stride), i + stride, out);
    }
    return xEnd;
}

// Border cells (the first and last row pair) by the copy rule, the same way.
template <BayerPattern P, class Kernel, class Out>
OCELLAN_AVX2 inline int CopiedCells(const Kernel& kernel, const unsigned char* mosaic,
                                    std::ptrdiff_t stride, int y, int xBegin, int xEnd,
                                    const Out& out) {
    if (xEnd - xBegin < 32) return xBegin;
    for (int x = xBegin; x < xEnd; x = NextStep(x, xEnd)) {
        const std::ptrdiff_t i = y * stride + x;
        kernel.Put(CopyRule<P, 0>(mosaic + i, stride), i, out);
        kernel.Put(CopyRule<P, 1>(mosaic + i, stride), i + stride, out);
    }
    return xEnd;
}

template <BayerPattern P, bool identity>
struct Rgb24Rows {
    int red, blue;

    OCELLAN_AVX2 void Put(Pixels v, std::ptrdiff_t i, const Rgb24Out& out) const {
        if constexpr (!identity) {
            const Halves r = Balance(Widen(v.r), _mm256_set1_epi16(short(red)));
            const Halves b = Balance(Widen(v.b), _mm256_set1_epi16(short(blue)));
            v.r = _mm256_packus_epi16(r.lo, r.hi);
            v.b = _mm256_packus_epi16(b.lo, b.hi);
        }
        StoreRgb24(out.dst + 3 * i, v.b, v.g, v.r);
    }

    OCELLAN_AVX2 int operator()(const unsigned char* mosaic, std::ptrdiff_t stride, int y,
                                int xBegin, int xEnd, const Rgb24Out& out) const {
        return InterpolatedCells(*this, mosaic, stride, y, xBegin, xEnd, out);
    }
    OCELLAN_AVX2 int Border(const unsigned char* mosaic, std::ptrdiff_t stride, int y, int xBegin,
                            int xEnd, const Rgb24Out& out) const {
        return CopiedCells<P>(*this, mosaic, stride, y, xBegin, xEnd, out);
    }
};

OCELLAN_AVX2 inline Halves BalanceCapped(Halves x, __m256i factor) {
    // Balanced values reach 1310 before the cap that packing applies on the colour path.
    const Halves v = Balance(x, factor);
    const __m256i cap = _mm256_set1_epi16(255);
    return {_mm256_min_epi16(v.lo, cap), _mm256_min_epi16(v.hi, cap)};
}

template <BayerPattern P, bool identity>
struct Y8Rows {
    int red, blue;

    OCELLAN_AVX2 void Put(const Pixels& v, std::ptrdiff_t i, const Y8Out& out) const {
        Halves r = Widen(v.r), b = Widen(v.b);
        const Halves g = Widen(v.g);
        if constexpr (!identity) {
            r = BalanceCapped(r, _mm256_set1_epi16(short(red)));
            b = BalanceCapped(b, _mm256_set1_epi16(short(blue)));
        }
        const __m256i luma =
            _mm256_packus_epi16(LumaHalf(b.lo, g.lo, r.lo), LumaHalf(b.hi, g.hi, r.hi));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.dst + i), luma);
    }

    OCELLAN_AVX2 int operator()(const unsigned char* mosaic, std::ptrdiff_t stride, int y,
                                int xBegin, int xEnd, const Y8Out& out) const {
        return InterpolatedCells(*this, mosaic, stride, y, xBegin, xEnd, out);
    }
    OCELLAN_AVX2 int Border(const unsigned char* mosaic, std::ptrdiff_t stride, int y, int xBegin,
                            int xEnd, const Y8Out& out) const {
        return CopiedCells<P>(*this, mosaic, stride, y, xBegin, xEnd, out);
    }
};

}  // namespace demosaic::avx2

#endif
