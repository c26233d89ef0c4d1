#pragma once
// The search's per-frame pass over its rectangle: the difference against the frame before the
// trigger, the change mask and the summed-area counts of the mask's set pixels, in one pass
// per row. Each row's difference and mask are DiffMask's (common/pixel_helpers.h); the counts
// are those PixelCountTable::Build gives of the mask, over the rectangle alone.
//
// The pass runs vectorised, chosen by what the processor has, as the camera library's demosaic
// is.
#include <cstdint>

namespace change_pass {

// A rectangle of a width-wide image as half-open column and row ranges, inside the image.
struct Span {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct Frames {
    const unsigned char* before;  // A: the comparison frame
    const unsigned char* frame;   // B: the frame searched
    int width;                    // of the whole image
};

struct Outputs {
    unsigned char* mask;        // whole images; only the span's pixels are written
    unsigned char* difference;  //
    // Rows of span width + 1 entries: entry x of row rows[y] counts the set mask pixels of
    // the span's first x columns and first y rows. A row of the span without a set pixel
    // shares the row above's entries, so counts needs at most span height + 1 rows.
    std::uint32_t* counts;
    std::uint32_t* rows;  // span height + 1
};

// The row kernels: the scalar one is the reference the others are held to.
enum class Kernel { kScalar, kSse2, kAvx2 };
// Whether this processor runs the kernel.
bool Available(Kernel kernel);
// The fastest available: AVX2 where the processor has it, else SSE2 on x86-64.
Kernel Fastest();

// The level as DiffMask takes it (negative: 15). Run takes the fastest kernel; RunWith one
// that is available.
void Run(int level, const Frames& in, const Span& span, const Outputs& out);
void RunWith(Kernel kernel, int level, const Frames& in, const Span& span, const Outputs& out);

// The counts of a whole width x height image's pixels above the level (0 to 254), the same
// way: entry x of row rows[y] counts those of the first x columns and first y rows.
void CountAbove(Kernel kernel, const unsigned char* image, int width, int height, int level,
                std::uint32_t* counts, std::uint32_t* rows);

}  // namespace change_pass
