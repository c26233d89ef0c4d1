/*
 * Decodes 8-bit palette BMPs into row-major pixels held top row first, edits them in place by
 * cropping, nearest-pixel resampling and turning, and writes them back out in the same 1078-byte
 * layout that FromBmp reads. Each edit builds a fresh pixel vector and only then replaces width,
 * height and pixels together, so a refused edit leaves the picture as it was. The palette is
 * carried unchanged through every edit; both factories give it 256 entries, which ToBmp relies on
 * to place the rows at kPixelOffset. Draw turns that palette into opaque colours and lends the
 * pixels to the painter.
 */
#include "platform/image/grey_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/file_replace.h"
#include "platform/ui/painter.h"

namespace platform::image {

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::size_t kPaletteEntries = 256;
// 14 + 40 + 4 x 256 = 1078: where the pixel rows start when a full palette follows a 40-byte info
// header, as ToBmp writes it.
constexpr std::size_t kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes + 4 * kPaletteEntries;
// Also keeps stride x height within 2^30, so the file and image sizes fit the 32-bit BMP fields.
constexpr std::int64_t kMaxSide = 32768;

// Little-endian, as every BMP field is; the caller must already know that at + 3 lies inside
// bytes.
std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
           std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Both bytes are promoted to int before the shift, so the high byte is not lost.
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Low byte first, the order ReadU32 expects.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::vector<PaletteEntry> GreyPalette() {
    std::vector<PaletteEntry> palette(kPaletteEntries);
    for (std::size_t k = 0; k < kPaletteEntries; ++k) {
        const auto v = static_cast<std::uint8_t>(k);
        // Index k is grey level k in every byte, the reserved one included, so a saved grey
        // picture matches the sensor's palette byte for byte.
        palette[k] = PaletteEntry{v, v, v, v};
    }
    return palette;
}

std::size_t Stride(int width) {
    // BMP rows are padded to a multiple of four bytes: width 5 gives 8, width 8 stays 8.
    return (static_cast<std::size_t>(width) + 3) / 4 * 4;
}

// The canvas side that holds a turned extent; a value a rounding error away from a whole
// number is that number, so quarter turns keep the size exactly.
int CanvasSide(double extent) {
    // A quarter turn of 5 x 3 gives an extent of 3 plus a tiny fraction, which becomes 3 rather
    // than ceil's 4; 22.32 from a 30-degree turn is not near a whole number and becomes 23.
    const double nearest = std::round(extent);
    return static_cast<int>(std::abs(extent - nearest) < 1e-6 ? nearest : std::ceil(extent));
}

}  // namespace

void MemoryFile::Write(const void* data, std::size_t size, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Nothing is checked: size x count bytes are read from data, so it must hold that many.
    m_bytes.insert(m_bytes.end(), bytes, bytes + size * count);
}

GreyImage::GreyImage(int width, int height, std::vector<std::uint8_t> pixels,
                     std::vector<PaletteEntry> palette)
    : m_width(width),
      m_height(height),
      m_pixels(std::move(pixels)),
      m_palette(std::move(palette)) {}

std::unique_ptr<GreyImage> GreyImage::FromBmp(std::span<const std::uint8_t> bmp) {
    // 54 bytes cover both headers, so every fixed-offset read below, the last at 46, stays inside
    // the span.
    if (bmp.size() < kFileHeaderBytes + kInfoHeaderBytes || bmp[0] != 'B' || bmp[1] != 'M')
        return nullptr;
    const std::size_t pixelOffset = ReadU32(bmp, 10);
    // The info header may be longer than 40 bytes; its stated size decides where the palette
    // begins.
    const std::size_t infoBytes = ReadU32(bmp, 14);
    const auto width = static_cast<std::int32_t>(ReadU32(bmp, 18));
    const auto storedHeight = static_cast<std::int32_t>(ReadU32(bmp, 22));
    // Only one plane, 8 bits per pixel and compression 0 (uncompressed) are accepted.
    if (infoBytes < kInfoHeaderBytes || ReadU16(bmp, 26) != 1 || ReadU16(bmp, 28) != 8 ||
        ReadU32(bmp, 30) != 0)
        return nullptr;
    const bool topDown = storedHeight < 0;
    // Negating in 64 bits keeps the most negative 32-bit height from overflowing; it is then
    // refused by the size check.
    const std::int64_t height = topDown ? -std::int64_t{storedHeight} : storedHeight;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;

    std::size_t colours = ReadU32(bmp, 46);
    // A count of 0 means the full palette; a larger count is capped at 256.
    if (colours == 0 || colours > kPaletteEntries) colours = kPaletteEntries;
    const std::size_t paletteAt = kFileHeaderBytes + infoBytes;
    if (paletteAt + 4 * colours > bmp.size()) return nullptr;
    // Entries the file does not list stay grey, so every index has a colour.
    std::vector<PaletteEntry> palette = GreyPalette();
    for (std::size_t k = 0; k < colours; ++k) {
        const std::size_t at = paletteAt + 4 * k;
        palette[k] = PaletteEntry{bmp[at], bmp[at + 1], bmp[at + 2], bmp[at + 3]};
    }

    const std::size_t stride = Stride(width);
    const auto rows = static_cast<std::size_t>(height);
    // Divides instead of multiplying stride by rows; every row, the last included, needs its full
    // padded stride: a 5 x 3 file one byte short has 23 pixel bytes, 23 / 8 = 2 rows, so it is
    // refused.
    if (pixelOffset > bmp.size() || (bmp.size() - pixelOffset) / stride < rows) return nullptr;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * rows);
    for (std::size_t row = 0; row < rows; ++row) {
        // A bottom-up file stores the top displayed row last: with 3 rows, displayed row 0 reads
        // stored row 2.
        const std::size_t stored = topDown ? row : rows - 1 - row;
        std::memcpy(pixels.data() + row * width, bmp.data() + pixelOffset + stored * stride,
                    static_cast<std::size_t>(width));
    }
    return std::unique_ptr<GreyImage>(
        new GreyImage(width, static_cast<int>(height), std::move(pixels), std::move(palette)));
}

std::unique_ptr<GreyImage> GreyImage::FromPixels(int width, int height,
                                                 std::span<const std::uint8_t> pixels) {
    // The pixel count must equal width x height exactly; nothing is padded or cut.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return nullptr;
    return std::unique_ptr<GreyImage>(new GreyImage(
        width, height, std::vector<std::uint8_t>(pixels.begin(), pixels.end()), GreyPalette()));
}

bool GreyImage::Crop(int left, int top, int right, int bottom) {
    // Each bound is clamped on its own: (-4, 1, 99, 99) on a 5 x 3 picture becomes (0, 1, 5, 3).
    left = std::clamp(left, 0, m_width);
    right = std::clamp(right, 0, m_width);
    top = std::clamp(top, 0, m_height);
    bottom = std::clamp(bottom, 0, m_height);
    // Reversed bounds land here too, before anything changes.
    if (left >= right || top >= bottom) return false;
    const int width = right - left;
    const int height = bottom - top;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        std::memcpy(pixels.data() + static_cast<std::size_t>(row) * width,
                    m_pixels.data() + static_cast<std::size_t>(top + row) * m_width + left,
                    static_cast<std::size_t>(width));
    m_width = width;
    m_height = height;
    m_pixels = std::move(pixels);
    return true;
}

bool GreyImage::Resample(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || Empty()) return false;
    // The centre of target pixel x lies at (x + 0.5) x source / target in the source.
    std::vector<int> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[x] =
            static_cast<int>((2 * std::int64_t{x} + 1) * m_width / (2 * std::int64_t{width}));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // The same rule down the rows: 6 rows to 2 picks source rows 6/4 = 1 and 18/4 = 4.
        const auto sourceRow = static_cast<std::size_t>((2 * std::int64_t{y} + 1) * m_height /
                                                        (2 * std::int64_t{height}));
        const std::uint8_t* source = m_pixels.data() + sourceRow * m_width;
        std::uint8_t* target = pixels.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) target[x] = source[columns[x]];
    }
    m_width = width;
    m_height = height;
    m_pixels = std::move(pixels);
    return true;
}

bool GreyImage::Rotate(float degrees) {
    // A NaN or infinite angle would give no usable canvas size.
    if (Empty() || !std::isfinite(degrees)) return false;
    const double radians = static_cast<double>(degrees) * std::acos(-1.0) / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // The bounding box of the turned rectangle: w|cos| + h|sin| wide and w|sin| + h|cos| tall.
    const int width = CanvasSide(std::abs(m_width * c) + std::abs(m_height * s));
    const int height = CanvasSide(std::abs(m_width * s) + std::abs(m_height * c));
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;

    // For each target pixel centre, relative to the canvas centre with y down: the source
    // point it came from, turned back by the angle.
    const double targetCentreX = width / 2.0;
    const double targetCentreY = height / 2.0;
    const double sourceCentreX = m_width / 2.0;
    const double sourceCentreY = m_height / 2.0;
    // Zero-filled, so target pixels whose source lies outside the picture stay palette index 0.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const double v = y + 0.5 - targetCentreY;
        for (int x = 0; x < width; ++x) {
            const double u = x + 0.5 - targetCentreX;
            // At 90 degrees a 5 x 3 picture goes into a 3 x 5 canvas; target (0, 0) has u = -1, v
            // = -2, so sourceX = floor(2 + 2.5) = 4 and sourceY = floor(-1 + 1.5) = 0, the old
            // top-right pixel. floor picks the pixel whose square holds the point.
            const double sourceX = std::floor(c * u - s * v + sourceCentreX);
            const double sourceY = std::floor(s * u + c * v + sourceCentreY);
            if (sourceX < 0 || sourceY < 0 || sourceX >= m_width || sourceY >= m_height) continue;
            pixels[static_cast<std::size_t>(y) * width + x] =
                Pixel(static_cast<int>(sourceX), static_cast<int>(sourceY));
        }
    }
    m_width = width;
    m_height = height;
    m_pixels = std::move(pixels);
    return true;
}

std::vector<std::uint8_t> GreyImage::ToBmp() const {
    const std::size_t stride = Stride(m_width);
    // Padded pixel bytes: 5 x 3 gives 8 x 3 = 24.
    const auto imageBytes = static_cast<std::uint32_t>(stride * m_height);
    std::vector<std::uint8_t> out;
    out.reserve(kPixelOffset + imageBytes);
    out.push_back('B');
    out.push_back('M');
    // File size: headers, palette and padded rows together.
    PutU32(out, static_cast<std::uint32_t>(kPixelOffset) + imageBytes);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU32(out, static_cast<std::uint32_t>(kPixelOffset));
    PutU32(out, static_cast<std::uint32_t>(kInfoHeaderBytes));
    PutU32(out, static_cast<std::uint32_t>(m_width));
    PutU32(out, static_cast<std::uint32_t>(m_height));  // bottom-up
    // One plane, 8 bits, no compression: the values FromBmp insists on.
    PutU16(out, 1);
    PutU16(out, 8);
    PutU32(out, 0);
    PutU32(out, imageBytes);
    PutU32(out, 0);
    PutU32(out, 0);
    // Colours used and important are both 256, so FromBmp reads the whole palette back.
    PutU32(out, static_cast<std::uint32_t>(kPaletteEntries));
    PutU32(out, static_cast<std::uint32_t>(kPaletteEntries));
    // The palette always has 256 entries here, so exactly 1024 bytes go out and the rows begin at
    // kPixelOffset as the header states.
    for (const PaletteEntry& entry : m_palette) {
        out.push_back(entry.blue);
        out.push_back(entry.green);
        out.push_back(entry.red);
        out.push_back(entry.reserved);
    }
    // Last displayed row first, as a positive height declares; each row is followed by stride -
    // width zero bytes.
    for (int row = m_height - 1; row >= 0; --row) {
        const std::uint8_t* pixels = m_pixels.data() + static_cast<std::size_t>(row) * m_width;
        out.insert(out.end(), pixels, pixels + m_width);
        out.insert(out.end(), stride - static_cast<std::size_t>(m_width), 0);
    }
    return out;
}

bool GreyImage::Save(const std::filesystem::path& file) const {
    const std::vector<std::uint8_t> bmp = ToBmp();
    std::error_code error;
    // Only the returned bool reaches the caller; the error code ReplaceFile fills is dropped.
    return ReplaceFile(
        file, std::string_view(reinterpret_cast<const char*>(bmp.data()), bmp.size()), error);
}

void GreyImage::Draw(platform::ui::Painter* painter, int x, int y, int width, int height) const {
    if (!painter || Empty()) return;
    // The palette's reserved byte is no alpha: every colour is drawn opaque.
    std::array<platform::ui::Colour, kPaletteEntries> colours{};
    // Colours past the palette's size stay zero, and the span handed over covers only the listed
    // entries.
    const std::size_t entries = std::min(m_palette.size(), kPaletteEntries);
    for (std::size_t k = 0; k < entries; ++k) {
        const PaletteEntry& entry = m_palette[k];
        // The palette stores blue, green, red; as ARGB, an entry {0x10, 0x20, 0x30, any} becomes
        // 0xFF302010.
        colours[k].argb = 0xFF000000u | std::uint32_t{entry.red} << 16 |
                          std::uint32_t{entry.green} << 8 | std::uint32_t{entry.blue};
    }
    painter->DrawGrey({m_width, m_height, m_pixels, std::span(colours.data(), entries)},
                      {x, y, width, height});
}

}  // namespace platform::image
