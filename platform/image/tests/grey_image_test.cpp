/*
 * Builds BMPs byte by byte in the sensor's layout through MemoryFile and checks GreyImage against
 * them: decoding with the top row first, refusal of malformed files, cropping, resampling, turns
 * and canvas growth, a byte-exact save and reread, top-down files, and drawing through a recording
 * painter. The 5 x 3 picture from Asymmetric has a distinct value in every pixel, and Rows turns
 * an image into a grid so whole pictures compare in one check.
 */
#include "platform/image/grey_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/testing/temp_env.h"
#include "platform/ui/recording_painter.h"

using platform::image::GreyImage;
using platform::image::MemoryFile;

namespace {

// The sensor's in-memory 8-bit BMP of a W x H grey buffer: 1078 bytes of headers and grey
// palette, rows from the last to the first, each padded to four bytes.
std::vector<std::uint8_t> SensorBmp(int width, int height, const std::vector<std::uint8_t>& frame) {
    const int stride = (width + 3) / 4 * 4;
    MemoryFile file;
    // Each value goes out in host byte order, which matches the little-endian BMP fields on a
    // little-endian machine.
    auto u16 = [&](std::uint16_t v) { file.Write(&v, sizeof v); };
    auto u32 = [&](std::uint32_t v) { file.Write(&v, sizeof v); };
    file.Write("BM", 2);
    // Padded rows plus 1078 bytes of headers and palette: for 5 x 3, 24 + 1078 = 1102.
    u32(static_cast<std::uint32_t>(stride * height + 1078));
    u16(0);
    u16(0);
    u32(1078);
    u32(40);
    u32(static_cast<std::uint32_t>(width));
    u32(static_cast<std::uint32_t>(height));
    u16(1);
    u16(8);
    u32(0);
    u32(static_cast<std::uint32_t>(stride * height));
    u32(0);
    u32(0);
    u32(256);
    u32(256);
    for (int k = 0; k < 256; ++k) {
        const std::uint8_t entry[4] = {std::uint8_t(k), std::uint8_t(k), std::uint8_t(k),
                                       std::uint8_t(k)};
        file.Write(entry, 4);
    }
    // stride - width is at most 3, so three zero bytes always suffice.
    const std::uint8_t padding[3] = {};
    // Bottom row first, as a positive height in a BMP means.
    for (int row = height - 1; row >= 0; --row) {
        file.Write(frame.data() + row * width, static_cast<std::size_t>(width));
        file.Write(padding, static_cast<std::size_t>(stride - width));
    }
    return {file.Buffer(), file.Buffer() + file.Size()};
}

// 5 x 3, every pixel distinct: 10 x row + column + 1, so a flip or a turn shows.
std::vector<std::uint8_t> Asymmetric() {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) pixels.push_back(static_cast<std::uint8_t>(10 * y + x + 1));
    return pixels;
}

std::vector<std::vector<int>> Rows(const GreyImage& image) {
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(image.Height()));
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) rows[y].push_back(image.Pixel(x, y));
    return rows;
}

using Grid = std::vector<std::vector<int>>;

TEST(GreyImage, DecodesTheSensorsBottomUpBmpWithTheTopRowFirst) {
    auto image = GreyImage::FromBmp(SensorBmp(5, 3, Asymmetric()));
    ASSERT_TRUE(image);
    EXPECT_EQ(Rows(*image), (Grid{{1, 2, 3, 4, 5}, {11, 12, 13, 14, 15}, {21, 22, 23, 24, 25}}));
    // The grey palette maps index 200 to red 200.
    EXPECT_EQ(image->Palette()[200].red, 200);
}

TEST(GreyImage, RefusesWhatIsNoEightBitBmp) {
    auto good = SensorBmp(5, 3, Asymmetric());
    // One byte short: 23 pixel bytes hold only two of the three 8-byte rows.
    const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
    auto colour = good;
    // Offset 28 is bits per pixel; 24 is refused.
    colour[28] = 24;
    auto compressed = good;
    // Offset 30 is the compression field.
    compressed[30] = 1;
    auto zeroWidth = good;
    // Offset 18 is the width.
    std::memset(&zeroWidth[18], 0, 4);
    for (const auto& bmp :
         {truncated, colour, compressed, zeroWidth, std::vector<std::uint8_t>{'B', 'M'}})
        EXPECT_FALSE(GreyImage::FromBmp(bmp));
}

TEST(GreyImage, CropCountsRowsFromTheTopAsDisplayedAndClampsEachBound) {
    auto image = GreyImage::FromBmp(SensorBmp(5, 3, Asymmetric()));
    // Keeps columns 1 to 3 and rows 0 to 1, the two top rows as displayed.
    ASSERT_TRUE(image->Crop(1, 0, 4, 2));
    EXPECT_EQ(Rows(*image), (Grid{{2, 3, 4}, {12, 13, 14}}));

    auto clamped = GreyImage::FromBmp(SensorBmp(5, 3, Asymmetric()));
    ASSERT_TRUE(clamped->Crop(-4, 1, 99, 99));
    EXPECT_EQ(Rows(*clamped), (Grid{{11, 12, 13, 14, 15}, {21, 22, 23, 24, 25}}));

    // Equal left and right leave no column, so the picture keeps its 5 x 2.
    EXPECT_FALSE(clamped->Crop(3, 0, 3, 2));  // nothing would remain
    EXPECT_EQ(clamped->Width(), 5);
}

TEST(GreyImage, ResampleTakesTheNearestSourcePixel) {
    auto image = GreyImage::FromBmp(SensorBmp(5, 3, Asymmetric()));
    // Doubling: target (4, 2) reads column 9 x 5 / 20 = 2 and row 5 x 3 / 12 = 1, value 13.
    ASSERT_TRUE(image->Resample(10, 6));
    EXPECT_EQ(image->Pixel(0, 0), 1);
    EXPECT_EQ(image->Pixel(1, 1), 1);
    EXPECT_EQ(image->Pixel(9, 5), 25);
    EXPECT_EQ(image->Pixel(4, 2), 13);

    ASSERT_TRUE(image->Resample(3, 2));  // 10 x 6 -> 3 x 2: centres at 1.67, 5, 8.33 and 1.5, 4.5
    EXPECT_EQ(Rows(*image), (Grid{{1, 3, 5}, {21, 23, 25}}));
    EXPECT_FALSE(image->Resample(0, 4));
}

TEST(GreyImage, QuarterTurnIsCounterClockwiseAndSwapsTheSides) {
    auto image = GreyImage::FromBmp(SensorBmp(5, 3, Asymmetric()));
    ASSERT_TRUE(image->Rotate(90.0f));
    // The right column comes to the top, read from the top down.
    EXPECT_EQ(Rows(*image),
              (Grid{{5, 15, 25}, {4, 14, 24}, {3, 13, 23}, {2, 12, 22}, {1, 11, 21}}));

    auto back = GreyImage::FromBmp(SensorBmp(5, 3, Asymmetric()));
    // Target (0, 0) reads source (0, 2), the old bottom-left pixel 21.
    ASSERT_TRUE(back->Rotate(-90.0f));
    EXPECT_EQ(Rows(*back), (Grid{{21, 11, 1}, {22, 12, 2}, {23, 13, 3}, {24, 14, 4}, {25, 15, 5}}));

    auto half = GreyImage::FromBmp(SensorBmp(5, 3, Asymmetric()));
    // A half turn keeps 5 x 3 and reverses both rows and columns.
    ASSERT_TRUE(half->Rotate(180.0f));
    EXPECT_EQ(Rows(*half), (Grid{{25, 24, 23, 22, 21}, {15, 14, 13, 12, 11}, {5, 4, 3, 2, 1}}));
}

TEST(GreyImage, AnOddTurnGrowsTheCanvasWithBlackCorners) {
    std::vector<std::uint8_t> white(20 * 10, 255);
    auto image = GreyImage::FromPixels(20, 10, white);
    ASSERT_TRUE(image->Rotate(30.0f));
    // 20 cos 30 + 10 sin 30 = 22.32, 20 sin 30 + 10 cos 30 = 18.66.
    EXPECT_EQ(image->Width(), 23);
    EXPECT_EQ(image->Height(), 19);
    // Corners of the grown canvas lie outside the turned picture and stay 0, while the centre
    // pixel comes from inside it.
    EXPECT_EQ(image->Pixel(0, 0), 0);
    EXPECT_EQ(image->Pixel(22, 18), 0);
    EXPECT_EQ(image->Pixel(11, 9), 255);
}

TEST(GreyImage, SavesAnEightBitBmpThatReadsBackTheSame) {
    platform::testing::TempDir dir;
    auto image = GreyImage::FromBmp(SensorBmp(5, 3, Asymmetric()));
    ASSERT_TRUE(image->Save(dir / "picture.bmp"));
    const std::string saved = platform::testing::ReadFile(dir / "picture.bmp");
    const std::vector<std::uint8_t> bytes(saved.begin(), saved.end());
    // Headers, grey palette with reserved byte k, row order and padding all agree, so the saved
    // bytes equal the sensor's.
    EXPECT_EQ(bytes, SensorBmp(5, 3, Asymmetric()));  // the sensor's own layout, byte for byte
    auto reread = GreyImage::FromBmp(bytes);
    ASSERT_TRUE(reread);
    EXPECT_EQ(Rows(*reread), Rows(*image));
}

TEST(GreyImage, ReadsATopDownBmp) {
    auto bmp = SensorBmp(5, 3, Asymmetric());
    const std::int32_t topDown = -3;
    // Storing -3 for the height marks the same rows as top-down.
    std::memcpy(&bmp[22], &topDown, 4);
    auto image = GreyImage::FromBmp(bmp);
    ASSERT_TRUE(image);
    // The stored rows now count from the top: the first stored row (the sensor's last) is on top.
    EXPECT_EQ(image->Pixel(0, 0), 21);
}

// The panels draw a frame's picture through the painter: the whole picture into the rectangle,
// in its palette's colours with the reserved byte ignored, and nothing without a painter.
TEST(GreyImage, DrawHandsTheWholePictureWithItsPaletteToThePainter) {
    namespace ui = platform::ui;
    const std::vector<std::uint8_t> pixels = Asymmetric();
    auto grey = GreyImage::FromPixels(5, 3, pixels);
    ASSERT_TRUE(grey);
    auto bmp = SensorBmp(5, 3, pixels);
    const std::uint8_t tinted[4] = {0x10, 0x20, 0x30, 0x77};  // blue, green, red, reserved
    // Offset 54 is the palette start after both headers; entry 1 gets blue 0x10, green 0x20, red
    // 0x30 and reserved 0x77.
    std::memcpy(&bmp[54 + 4 * 1], tinted, 4);                 // the colour of value 1
    auto coloured = GreyImage::FromBmp(bmp);
    ASSERT_TRUE(coloured);

    std::vector<ui::Colour> palette;
    for (std::uint32_t k = 0; k < 256; ++k) palette.push_back({0xFF000000u | k * 0x010101u});
    // The expected colour drops the reserved 0x77 and carries alpha 0xFF instead.
    palette[1] = {0xFF302010};

    ui::RecordingPainter painter;
    grey->Draw(&painter, 46, 20, 5, 3);
    coloured->Draw(&painter, 0, 0, 10, 6);
    // A null painter draws nothing, so only the two ops above are recorded.
    grey->Draw(nullptr, 0, 0, 5, 3);
    EXPECT_EQ(painter.Ops(), (std::vector<ui::DrawOp>{
                                 ui::DrawOp::Grey({5, 3, pixels, {}}, {46, 20, 5, 3}),
                                 ui::DrawOp::Grey({5, 3, pixels, palette}, {0, 0, 10, 6}),
                             }));
    EXPECT_NE(painter.Ops()[0], ui::DrawOp::Grey({5, 3, pixels, palette}, {46, 20, 5, 3}))
        << "the tint must show in what is drawn";
}

}  // namespace
