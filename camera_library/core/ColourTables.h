#pragma once
// The colour-conversion tables shared by every camera: entry i is i x c x 65536 truncated
// toward zero. They are built at compile time in double precision, where every entry equals
// the exact floor of the rational product; single precision would get 253 entries wrong.
#include <array>
#include <cstdint>

namespace colour_tables {

using Table = std::array<std::int32_t, 256>;

constexpr Table Make(double c) {
    Table t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<std::int32_t>(i * c * 65536.0);
    return t;
}

// Luminance weights, applied to bytes 0, 1 and 2 of a pixel in that order.
inline constexpr Table kY0 = Make(0.257);
inline constexpr Table kY1 = Make(0.504);
inline constexpr Table kY2 = Make(0.098);
// Chroma weights.
inline constexpr Table kC439 = Make(0.439);
inline constexpr Table kC368 = Make(0.368);
inline constexpr Table kC071 = Make(0.071);
inline constexpr Table kC148 = Make(0.148);
inline constexpr Table kC291 = Make(0.291);

// Luminance of one pixel given its bytes 0, 1 and 2; below 256 for every input.
constexpr int Luma(int b0, int b1, int b2) {
    return (kY0[b0] + kY1[b1] + kY2[b2]) >> 16;
}

}  // namespace colour_tables
