/*
 * Draws the date and time into the top right of a frame of one or three bytes a pixel.
 * DrawTimeMark checks that the frame has room, asks MarkColour for one grey based on the mean
 * brightness of the block under the text, formats the date and the clock with snprintf, and passes
 * each string to DrawText. DrawText sets every byte of each lit glyph pixel to that grey. Each
 * glyph is an 8 x 16 cell whose top row is frame row 7.
 */
#include "core/TimeMark.h"

#include <cstdint>
#include <cstdio>

namespace {

// "0" to "9" then ":", one byte a glyph row from the top; bit 0 is the leftmost pixel.
// clang-format off
constexpr unsigned char kGlyphs[11][16] = {
    {0x00, 0x00, 0x38, 0x6C, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0x6C, 0x38, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x7E, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x1E, 0x18, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0xFE, 0xC6, 0x0C, 0x18, 0x30, 0x60, 0x60, 0xC6, 0xC6, 0xC6, 0x7C, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x3C, 0x66, 0xC6, 0xC0, 0xC0, 0x60, 0x38, 0x60, 0xC6, 0xC6, 0x7C, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0xF8, 0x60, 0x60, 0xFE, 0x66, 0x66, 0x6C, 0x6C, 0x78, 0x70, 0x60, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x3C, 0x66, 0xC6, 0xC0, 0xC0, 0x6E, 0x3E, 0x06, 0x06, 0x06, 0xFE, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x38, 0x6C, 0xC6, 0xC6, 0xC6, 0x6E, 0x3E, 0x06, 0x06, 0x6C, 0x78, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x30, 0x30, 0x66, 0x66, 0xFE, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x7C, 0xC6, 0xC6, 0xC6, 0x6C, 0x38, 0x6C, 0xC6, 0xC6, 0xC6, 0x7C, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x3C, 0x6C, 0xC0, 0xC0, 0xF8, 0xEC, 0xC6, 0xC6, 0xC6, 0x6C, 0x38, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x38, 0x38, 0x00, 0x00, 0x00, 0x00, 0x38, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
};
// clang-format on

constexpr int kTopRow = 7;
constexpr int kGlyphRows = 16;
// The date's 8 glyphs cover columns width-200 to width-137, and the clock's 12 glyphs cover
// width-128 to width-33.
constexpr int kDateLeft = 200;  // columns from the right edge
constexpr int kTimeLeft = 128;
// The sampled block runs from width-200 to width-73, so it lies under the date and most of the
// clock.
constexpr int kBlockWidth = 128;

int GlyphOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c == ':') return 10;
    return -1;
}

// The mark's grey against the mean of the block it is drawn over, so it stays readable.
unsigned char MarkColour(const unsigned char* image, int width, int bytesPerPixel) {
    std::uint64_t sum = 0;
    for (int row = kTopRow; row < kTopRow + kGlyphRows; ++row) {
        const unsigned char* line = image + static_cast<std::int64_t>(row) * width * bytesPerPixel;
        for (int column = width - kDateLeft; column < width - kDateLeft + kBlockWidth; ++column) {
            const unsigned char* pixel = line + static_cast<std::int64_t>(column) * bytesPerPixel;
            if (bytesPerPixel == 1)
                sum += pixel[0];
            else
                sum += (pixel[0] + pixel[1] + pixel[2]) / 3;
        }
    }
    // 128 x 16 is 2048, which is 2^11, so the shift is an exact floor division. For example, a
    // block of all 255 sums to 522240, and 522240 >> 11 is 255.
    const std::uint64_t mean = sum >> 11;  // over the 128 x 16 block
    // A dark block (mean below 130) gets 180 and a middling one gets 220. A bright block (180 or
    // more) gets 120, so for instance the all-255 block above is marked in 120.
    if (mean < 130) return 180;
    if (mean < 180) return 220;
    return 120;
}

void DrawText(unsigned char* image, int width, int bytesPerPixel, int left, const char* text,
              int glyphs, unsigned char colour) {
    // Stops at the string's end or after `glyphs` characters, whichever comes first.
    for (int k = 0; k < glyphs && text[k] != '\0'; ++k) {
        const int glyph = GlyphOf(text[k]);
        // An unknown character draws nothing but still uses its 8-column slot, because the column
        // is taken from k.
        if (glyph < 0) continue;
        for (int r = 0; r < kGlyphRows; ++r) {
            unsigned char* line =
                image + static_cast<std::int64_t>(kTopRow + r) * width * bytesPerPixel;
            for (int bit = 0; bit < 8; ++bit) {
                if ((kGlyphs[glyph][r] >> bit & 1) == 0) continue;
                // Bit 0 is the leftmost pixel, so bit b of glyph k lands at column left + 8k + b.
                const int column = left + 8 * k + bit;
                unsigned char* pixel = line + static_cast<std::int64_t>(column) * bytesPerPixel;
                for (int b = 0; b < bytesPerPixel; ++b) pixel[b] = colour;
            }
        }
    }
}

}  // namespace

void DrawTimeMark(unsigned char* image, int width, int height, bool rgb,
                  const platform::clock::LocalTime& time) {
    // A width of at least 200 keeps every drawn and sampled column at 0 or more. A height of at
    // least 23 (7 + 16) keeps every glyph row inside the frame.
    if (image == nullptr || width < kDateLeft || height < kTopRow + kGlyphRows) return;
    const int bytesPerPixel = rgb ? 3 : 1;
    const unsigned char colour = MarkColour(image, width, bytesPerPixel);
    char date[16];
    char clock[24];
    // Eight digits for a four-digit year, matching the 8 glyphs passed to DrawText below.
    std::snprintf(date, sizeof date, "%4d%02d%02d", time.year, time.month, time.day);
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d:%03d", time.hour, time.minute, time.second,
                  time.milliseconds);
    DrawText(image, width, bytesPerPixel, width - kDateLeft, date, 8, colour);
    DrawText(image, width, bytesPerPixel, width - kTimeLeft, clock, 12, colour);
}
