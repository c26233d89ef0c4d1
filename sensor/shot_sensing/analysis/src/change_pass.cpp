/*
 * Builds, for one span of two same-sized frames, a change mask and a summed-area table of the
 * changed pixels, and counts the pixels above a level over a whole image. Each has scalar, SSE2
 * and AVX2 row passes. RunRows runs the mask pass on a row, which writes the row's difference and
 * mask and reports any change; only for a changed row does the count pass add the row's running
 * sums onto the last stored row. Rows that add nothing are not stored: rows[y + 1] names the
 * stored table row holding row y's entries, so an unchanged row shares the one above. The
 * requested kernel falls back to the scalar passes when the build or processor lacks it.
 */
#include "analysis/change_pass.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Only x86-64 builds with GCC or Clang get the vector passes; elsewhere every kernel maps to the
// scalar pair.
#define SORVANE_CHANGE_PASS_X86 1
#include <immintrin.h>
// Compiles single functions for AVX2 alone, so the file needs no AVX2 build flag; these functions
// are reached only through a kernel that Available has approved.
#define SORVANE_AVX2 __attribute__((target("avx2")))
#endif

namespace change_pass {
namespace {

// One row of the span, n pixels: A and B in, the difference and the mask out. Level 0 to 255.
struct MaskRow {
    // A is the earlier frame and B the current one; only B's brightness gates the mask.
    const unsigned char* a;
    const unsigned char* b;
    unsigned char* difference;
    unsigned char* mask;
    int n;
};
// One row of counts of the pixels above the level (0 to 254): n entries (after the row's leading
// 0) from the row above's.
struct CountRow {
    const unsigned char* mask;
    // Mask pixels strictly above this count; RunRows passes 0, so each 255 mask pixel counts 1.
    int level;
    const std::uint32_t* above;  // the row above's entries for columns 1 .. n
    std::uint32_t* counts;       // this row's
    int n;
};

// Whether any mask pixel of the row is set.
using MaskPass = bool (*)(const MaskRow& row, int level);
// The row's own count.
using CountPass = std::uint32_t (*)(const CountRow& row);

// The scalar rule, and the vector passes' tail from column x on: the difference is |A - B|, or 255
// once it exceeds the level, and the mask is 255 only where the difference is 255 and B is at
// least 120. E.g. level 15, A 40, B 130: d 90 > 15, difference 255, mask 255; with B 100 the
// difference is still 255 but the mask is 0.
bool ScalarMaskTail(const MaskRow& row, int level, int x) {
    bool any = false;
    for (; x < row.n; ++x) {
        const int d = std::abs(int{row.a[x]} - int{row.b[x]});
        const unsigned char difference = static_cast<unsigned char>(d > level ? 255 : d);
        const bool set = difference == 255 && row.b[x] >= 120;
        row.difference[x] = difference;
        row.mask[x] = set ? 255 : 0;
        any = any || set;
    }
    return any;
}

// Continues the row's running count from column x; each entry is the row above's entry in that
// column plus this row's count so far, which makes a summed-area table. E.g. above 3, 5, 7 and
// pixels over, not, over give 4, 6, 9, and the row's total 2 is returned.
std::uint32_t ScalarCountTail(const CountRow& row, int x, std::uint32_t count) {
    for (; x < row.n; ++x) {
        count += row.mask[x] > row.level;
        row.counts[x] = row.above[x] + count;
    }
    return count;
}

bool ScalarMask(const MaskRow& row, int level) {
    return ScalarMaskTail(row, level, 0);
}

std::uint32_t ScalarCount(const CountRow& row) {
    return ScalarCountTail(row, 0, 0);
}

#ifdef SORVANE_CHANGE_PASS_X86

// Per byte: 255 where |A - B| exceeds the level or is 255 itself (DiffMask's difference), else
// |A - B|; the mask 255 where that is 255 and B is 120 or more.
bool Sse2Mask(const MaskRow& row, int level) {
    const __m128i threshold = _mm_set1_epi8(static_cast<char>(level));
    const __m128i zero = _mm_setzero_si128();
    const __m128i all = _mm_set1_epi8(-1);
    const __m128i bright = _mm_set1_epi8(120);
    __m128i any = zero;
    int x = 0;
    for (; x + 16 <= row.n; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.a + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.b + x));
        const __m128i d = _mm_sub_epi8(_mm_max_epu8(a, b), _mm_min_epu8(a, b));
        // subs_epu8(d, level) is nonzero exactly where d > level, so over is all ones there;
        // or-ing it into d gives the scalar rule's difference.
        const __m128i over =
            _mm_andnot_si128(_mm_cmpeq_epi8(_mm_subs_epu8(d, threshold), zero), all);
        const __m128i difference = _mm_or_si128(d, over);
        // max(B, 120) equals B only where B is 120 or more, compared unsigned: the brightness
        // gate.
        const __m128i lit = _mm_cmpeq_epi8(_mm_max_epu8(b, bright), b);
        const __m128i mask = _mm_and_si128(_mm_cmpeq_epi8(difference, all), lit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row.difference + x), difference);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row.mask + x), mask);
        any = _mm_or_si128(any, mask);
    }
    // The last n mod 16 pixels take the scalar rule from x on.
    const bool tail = ScalarMaskTail(row, level, x);
    return _mm_movemask_epi8(any) != 0 || tail;
}

// Running sums of 16 bytes of 0 or 1 within the register (each at most 16).
inline __m128i Prefix16(__m128i v) {
    // Shift-and-add steps of 1, 2, 4 and 8 bytes give each byte the sum of itself and every byte
    // below it; with inputs of 0 or 1 no sum passes 16, so byte adds never spill into a neighbour.
    v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    return _mm_add_epi8(v, _mm_slli_si128(v, 8));
}

// Writes four entries: the four in-register sums, plus the count carried from the row's earlier
// blocks, plus the row above's entries.
inline void Store4(std::uint32_t* to, const std::uint32_t* above, __m128i sums, __m128i carry) {
    const __m128i entries = _mm_add_epi32(_mm_add_epi32(sums, carry),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(above)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), entries);
}

// Counts 16 pixels a step: 1 per pixel above the level, prefix-summed, then widened to 32 bits in
// four groups of four for Store4.
std::uint32_t Sse2Count(const CountRow& row) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    const __m128i level = _mm_set1_epi8(static_cast<char>(row.level));
    std::uint32_t count = 0;
    int x = 0;
    for (; x + 16 <= row.n; x += 16) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.mask + x));
        const __m128i above =
            _mm_andnot_si128(_mm_cmpeq_epi8(_mm_subs_epu8(pixels, level), zero), one);
        const __m128i sums = Prefix16(above);
        const __m128i carry = _mm_set1_epi32(static_cast<int>(count));
        const __m128i low = _mm_unpacklo_epi8(sums, zero);
        const __m128i high = _mm_unpackhi_epi8(sums, zero);
        Store4(row.counts + x, row.above + x, _mm_unpacklo_epi16(low, zero), carry);
        Store4(row.counts + x + 4, row.above + x + 4, _mm_unpackhi_epi16(low, zero), carry);
        Store4(row.counts + x + 8, row.above + x + 8, _mm_unpacklo_epi16(high, zero), carry);
        Store4(row.counts + x + 12, row.above + x + 12, _mm_unpackhi_epi16(high, zero), carry);
        // Byte 15 holds the block's total: word 7 covers bytes 14 and 15, and the shift keeps the
        // high byte. It becomes the next block's carry.
        count += static_cast<std::uint32_t>(_mm_extract_epi16(sums, 7)) >> 8;
    }
    return ScalarCountTail(row, x, count);
}

// The Sse2Mask rule, 32 pixels a step.
SORVANE_AVX2 bool Avx2Mask(const MaskRow& row, int level) {
    const __m256i threshold = _mm256_set1_epi8(static_cast<char>(level));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i all = _mm256_set1_epi8(-1);
    const __m256i bright = _mm256_set1_epi8(120);
    __m256i any = zero;
    int x = 0;
    for (; x + 32 <= row.n; x += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.a + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.b + x));
        const __m256i d = _mm256_sub_epi8(_mm256_max_epu8(a, b), _mm256_min_epu8(a, b));
        const __m256i over =
            _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(d, threshold), zero), all);
        const __m256i difference = _mm256_or_si256(d, over);
        const __m256i lit = _mm256_cmpeq_epi8(_mm256_max_epu8(b, bright), b);
        const __m256i mask = _mm256_and_si256(_mm256_cmpeq_epi8(difference, all), lit);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.difference + x), difference);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.mask + x), mask);
        any = _mm256_or_si256(any, mask);
    }
    const bool set = _mm256_movemask_epi8(any) != 0;
    // Code without the wide registers that runs while their upper halves hold values runs
    // several times slower: they are cleared before the rest and the return.
    _mm256_zeroupper();
    const bool tail = ScalarMaskTail(row, level, x);
    return set || tail;
}

// Widens the low 8 bytes of sums to eight 32-bit entries, adds the carry and the row above's
// entries, and stores them.
SORVANE_AVX2 inline void Store8(std::uint32_t* to, const std::uint32_t* above, __m128i sums,
                                __m256i carry) {
    const __m256i entries =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_cvtepu8_epi32(sums), carry),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), entries);
}

SORVANE_AVX2 std::uint32_t Avx2Count(const CountRow& row) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i level = _mm256_set1_epi8(static_cast<char>(row.level));
    std::uint32_t count = 0;
    int x = 0;
    for (; x + 32 <= row.n; x += 32) {
        // Running sums within each 16-byte lane; the second lane then adds the first's total.
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.mask + x));
        __m256i sums =
            _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(pixels, level), zero), one);
        // Byte shifts of 256-bit registers stay within each 128-bit lane, which is why each lane
        // holds its own prefix sums.
        sums = _mm256_add_epi8(sums, _mm256_slli_si256(sums, 1));
        sums = _mm256_add_epi8(sums, _mm256_slli_si256(sums, 2));
        sums = _mm256_add_epi8(sums, _mm256_slli_si256(sums, 4));
        sums = _mm256_add_epi8(sums, _mm256_slli_si256(sums, 8));
        const __m128i first = _mm256_castsi256_si128(sums);
        const __m128i second = _mm256_extracti128_si256(sums, 1);
        const auto firstTotal = static_cast<std::uint32_t>(_mm_extract_epi16(first, 7)) >> 8;
        const auto secondTotal = static_cast<std::uint32_t>(_mm_extract_epi16(second, 7)) >> 8;
        const __m256i carry = _mm256_set1_epi32(static_cast<int>(count));
        const __m256i carrySecond = _mm256_set1_epi32(static_cast<int>(count + firstTotal));
        Store8(row.counts + x, row.above + x, first, carry);
        // Shifting a lane right by 8 bytes brings its upper eight sums into the low half that
        // Store8 widens.
        Store8(row.counts + x + 8, row.above + x + 8, _mm_srli_si128(first, 8), carry);
        Store8(row.counts + x + 16, row.above + x + 16, second, carrySecond);
        Store8(row.counts + x + 24, row.above + x + 24, _mm_srli_si128(second, 8), carrySecond);
        count += firstTotal + secondTotal;
    }
    // Cleared before the scalar tail, as in Avx2Mask.
    _mm256_zeroupper();
    return ScalarCountTail(row, x, count);
}

// The processor is asked once, at the first call; later calls return the cached answer.
bool ProcessorHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

struct Passes {
    MaskPass mask;
    CountPass count;
};

// A kernel this build has no vector passes for gets the scalar pair; the AVX2 pair is returned
// without a processor check, which callers leave to Available.
Passes PassesOf(Kernel kernel) {
    switch (kernel) {
#ifdef SORVANE_CHANGE_PASS_X86
        case Kernel::kAvx2:
            return {&Avx2Mask, &Avx2Count};
        case Kernel::kSse2:
            return {&Sse2Mask, &Sse2Count};
#endif
        default:
            return {&ScalarMask, &ScalarCount};
    }
}

// Table row 0 is all zeros and rows[0] is 0; each span row that gained a mask pixel then takes the
// next free table row, of width + 1 entries with a leading 0. Table rows and columns are relative
// to the span. E.g. rows 0 and 2 of three changed: rows becomes 0, 1, 1, 2.
void RunRows(const Passes& passes, int level, const Frames& in, const Span& span,
             const Outputs& out) {
    const int width = span.Width(), height = span.Height();
    // A negative size writes nothing at all; a zero size still writes the zero row.
    if (width < 0 || height < 0) return;
    const std::size_t stride = static_cast<std::size_t>(width) + 1;
    std::memset(out.counts, 0, stride * sizeof *out.counts);
    out.rows[0] = 0;
    // A negative level takes the default 15.
    if (level < 0) level = 15;
    // A level above 255 lets no difference exceed it, as 255 does.
    level = std::min(level, 255);
    std::uint32_t stored = 0;
    for (int y = 0; y < height; ++y) {
        // Offset into the full frames, whose rows lie in.width apart, so the mask and difference
        // land at the pixels' image positions.
        const std::size_t at = static_cast<std::size_t>(span.top + y) * in.width + span.left;
        const bool any = passes.mask(
            MaskRow{in.before + at, in.frame + at, out.difference + at, out.mask + at, width},
            level);
        // A row without change repeats the entries above it: it shares them.
        if (any) {
            ++stored;
            std::uint32_t* counts = out.counts + stored * stride;
            counts[0] = 0;
            // The row above is the last stored row, one entry past its leading 0.
            passes.count(CountRow{out.mask + at, 0, counts - stride + 1, counts + 1, width});
        }
        out.rows[y + 1] = stored;
    }
}

// The same compressed layout for a whole image, counting pixels above level, with no mask pass to
// tell beforehand whether a row will be kept.
void CountRows(CountPass count, const unsigned char* image, int width, int height, int level,
               std::uint32_t* counts, std::uint32_t* rows) {
    const std::size_t stride = static_cast<std::size_t>(width) + 1;
    std::memset(counts, 0, stride * sizeof *counts);
    rows[0] = 0;
    std::uint32_t stored = 0;
    for (int y = 0; y < height; ++y) {
        // Counted into the next row's place, kept there only when the row holds a pixel.
        std::uint32_t* next = counts + (stored + 1) * stride;
        next[0] = 0;
        const std::uint32_t own = count(CountRow{image + static_cast<std::size_t>(y) * width, level,
                                                 next - stride + 1, next + 1, width});
        // A row counting 0 leaves its slot free; the next row writes over it and still adds onto
        // the last kept row.
        if (own > 0) ++stored;
        rows[y + 1] = stored;
    }
}

}  // namespace

void CountAbove(Kernel kernel, const unsigned char* image, int width, int height, int level,
                std::uint32_t* counts, std::uint32_t* rows) {
    // An unavailable kernel falls back to the scalar pass.
    CountRows(PassesOf(Available(kernel) ? kernel : Kernel::kScalar).count, image, width, height,
              level, counts, rows);
}

bool Available(Kernel kernel) {
#ifdef SORVANE_CHANGE_PASS_X86
    // x86-64 always has SSE2, so here only AVX2 depends on the processor; other builds offer only
    // the scalar kernel.
    return kernel != Kernel::kAvx2 || ProcessorHasAvx2();
#else
    return kernel == Kernel::kScalar;
#endif
}

Kernel Fastest() {
    // Chosen once, at the first call: the widest available.
    static const Kernel fastest = Available(Kernel::kAvx2)   ? Kernel::kAvx2
                                  : Available(Kernel::kSse2) ? Kernel::kSse2
                                                             : Kernel::kScalar;
    return fastest;
}

void Run(int level, const Frames& in, const Span& span, const Outputs& out) {
    RunRows(PassesOf(Fastest()), level, in, span, out);
}

void RunWith(Kernel kernel, int level, const Frames& in, const Span& span, const Outputs& out) {
    // An unavailable kernel falls back to the scalar passes rather than failing.
    RunRows(PassesOf(Available(kernel) ? kernel : Kernel::kScalar), level, in, span, out);
}

}  // namespace change_pass
