#pragma once
// 8-bit grey pictures, in place of the imaging kit: an image decoded from an in-memory BMP,
// cropped, resampled, turned, saved as a BMP again and drawn through the dialog layer's
// painter. Only the 8-bit palette BMP path exists.
//
// Rows are held from the top of the picture as it is displayed (row 0 is the top row), even
// though a BMP stores them bottom-up; every coordinate below counts that way.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace platform::ui {
class Painter;
}

namespace platform::image {

// A growable byte file in memory: the bytes are appended in the order they are written.
class MemoryFile {
  public:
    // Appends size x count bytes.
    void Write(const void* data, std::size_t size, std::size_t count = 1);
    const std::uint8_t* Buffer() const { return m_bytes.data(); }
    std::size_t Size() const { return m_bytes.size(); }
    std::span<const std::uint8_t> Bytes() const { return m_bytes; }

  private:
    std::vector<std::uint8_t> m_bytes;
};

struct PaletteEntry {
    std::uint8_t blue, green, red, reserved;
};

class GreyImage {
  public:
    // Decodes an uncompressed 8-bit BMP with its palette (rows bottom-up, or top-down for a
    // negative height). Nothing for any other BMP, a truncated one, or a picture larger than
    // 32768 pixels on a side.
    static std::unique_ptr<GreyImage> FromBmp(std::span<const std::uint8_t> bmp);
    // A picture of the given size from row-major pixels, top row first, grey palette.
    static std::unique_ptr<GreyImage> FromPixels(int width, int height,
                                                 std::span<const std::uint8_t> pixels);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Empty() const { return m_width == 0 || m_height == 0; }
    // Row-major palette indices, top row first.
    std::span<const std::uint8_t> Pixels() const { return m_pixels; }
    std::uint8_t Pixel(int x, int y) const {
        return m_pixels[static_cast<std::size_t>(y) * m_width + x];
    }
    const std::vector<PaletteEntry>& Palette() const { return m_palette; }

    // Keeps columns [left, right) and rows [top, bottom), each bound clamped to the picture.
    // False, the picture unchanged, when nothing would remain.
    bool Crop(int left, int top, int right, int bottom);
    // Scales to exactly width x height, each pixel taking the source pixel nearest to its
    // centre. False, unchanged, for a size below 1 or an empty picture.
    bool Resample(int width, int height);
    // Turns the picture about its centre by `degrees`, counter-clockwise as displayed for a
    // positive angle. The canvas grows to hold the whole turned picture (a quarter turn swaps
    // width and height exactly); what it adds is palette index 0 (black). Each pixel takes the
    // source pixel nearest to where it came from.
    bool Rotate(float degrees);

    // The picture as an 8-bit BMP with its palette: 1078-byte header and palette, rows
    // bottom-up, each padded to four bytes.
    std::vector<std::uint8_t> ToBmp() const;
    // Writes ToBmp() to the file, replacing it whole.
    bool Save(const std::filesystem::path& file) const;

    // Stretches the whole picture into the rectangle (x, y, width, height) of the painter, each
    // pixel in its palette colour (opaque), taking the nearest pixel where the sizes differ;
    // at its own size one picture pixel lands on one screen pixel. The picture is borrowed for
    // the call, not copied. Nothing is drawn for an empty picture or a missing painter.
    void Draw(platform::ui::Painter* painter, int x, int y, int width, int height) const;

  private:
    GreyImage(int width, int height, std::vector<std::uint8_t> pixels,
              std::vector<PaletteEntry> palette);

    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_pixels;
    std::vector<PaletteEntry> m_palette;
};

}  // namespace platform::image
