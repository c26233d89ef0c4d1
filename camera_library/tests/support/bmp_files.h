#pragma once
// Hand-made BMP files for the dark-frame tests: the library's own writer is under test, so
// these are put together byte by byte.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct TestBmp {
    int width = 64;
    int height = 48;
    int bitsPerPixel = 8;
    std::uint32_t pixelOffset = 1078;
    char magic[2] = {'B', 'M'};
    int compression = 0;
    // Row r, column c of the pixel data (rows padded to 4 bytes in the file).
    std::uint8_t (*pixel)(int r, int c) = [](int r, int c) {
        return static_cast<std::uint8_t>(r * 7 + c);
    };
    // Cut the file after this many bytes (0: whole).
    std::size_t truncateTo = 0;

    std::vector<std::uint8_t> Bytes() const {
        const int bytesPerPixel = bitsPerPixel / 8 > 0 ? bitsPerPixel / 8 : 1;
        const int rows = height < 0 ? -height : height;
        const std::uint32_t stride = (static_cast<std::uint32_t>(width * bytesPerPixel) + 3) & ~3u;
        std::vector<std::uint8_t> b(
            std::max<std::uint32_t>(pixelOffset, 54) + stride * static_cast<std::uint32_t>(rows),
            0);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < width * bytesPerPixel; ++c)
                b[pixelOffset + r * stride + c] = pixel(r, c / bytesPerPixel);
        // The headers last: a pixel offset inside them must not change what they say.
        const auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        b[0] = static_cast<std::uint8_t>(magic[0]);
        b[1] = static_cast<std::uint8_t>(magic[1]);
        put32(2, static_cast<std::uint32_t>(b.size()));
        put32(10, pixelOffset);
        put32(14, 40);
        put32(18, static_cast<std::uint32_t>(width));
        put32(22, static_cast<std::uint32_t>(height));
        b[26] = 1;
        b[27] = 0;
        b[28] = static_cast<std::uint8_t>(bitsPerPixel);
        b[29] = 0;
        put32(30, static_cast<std::uint32_t>(compression));
        if (truncateTo > 0 && truncateTo < b.size()) b.resize(truncateTo);
        return b;
    }

    void WriteTo(const std::string& path) const {
        const auto bytes = Bytes();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
};
