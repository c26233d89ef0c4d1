// Dark frames: the 8-bit BMP files they are kept in, cutting them to the region with their
// mean and hot pixels, averaging them from the camera's own frames and subtracting them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/CCameraBase.h"
#include "core/DarkRegion.h"
#include "core/SameColourBin.h"

namespace {

constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kPaletteBytes = 1024;
constexpr std::uint32_t kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes + kPaletteBytes;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void PutLe32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void PutLe16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

std::uint32_t Stride(int width) {
    return (static_cast<std::uint32_t>(width) + 3) & ~std::uint32_t{3};
}

// The path, bounded and always terminated, into the camera's path field.
void StorePath(char (&field)[256], const char* path) {
    std::memset(field, 0, sizeof field);
    if (path != nullptr) std::strncpy(field, path, sizeof field - 1);
}

}  // namespace

int CCameraBase::LoadBMPFromFile(char* path) {
    File file(path != nullptr ? std::fopen(path, "rb") : nullptr);
    if (!file) {
        m_darkSubtract = false;
        return 6;
    }
    unsigned char header[kFileHeaderBytes + kInfoHeaderBytes];
    if (std::fread(header, 1, kFileHeaderBytes, file.get()) != kFileHeaderBytes) return 0;
    if (header[0] != 'B' || header[1] != 'M') return 0;
    if (std::fread(header + kFileHeaderBytes, 1, kInfoHeaderBytes, file.get()) != kInfoHeaderBytes)
        return 0;
    const unsigned char* info = header + kFileHeaderBytes;
    const std::uint32_t pixelOffset = Le32(header + 10);
    const std::int32_t width = static_cast<std::int32_t>(Le32(info + 4));
    const std::int32_t height = static_cast<std::int32_t>(Le32(info + 8));
    if (width != m_maxWidth || height != m_maxHeight) return 7;
    if (Le16(info + 14) != 8 || Le32(info + 16) != 0) return 0;
    if (pixelOffset < kFileHeaderBytes + kInfoHeaderBytes) return 0;

    // Read whole into a buffer of its own first: a short or broken file leaves the dark frame
    // as it was. Rows are padded to 4 bytes in the file.
    const std::uint32_t stride = Stride(width);
    std::vector<unsigned char> rows(static_cast<std::size_t>(stride) * height);
    if (std::fseek(file.get(), static_cast<long>(pixelOffset), SEEK_SET) != 0) return 0;
    if (std::fread(rows.data(), 1, rows.size(), file.get()) != rows.size()) return 0;
    file.reset();

    {
        std::lock_guard lock(m_darkLock);
        for (std::int32_t r = 0; r < height; ++r)
            for (std::int32_t c = 0; c < width; ++c)
                m_darkFull[static_cast<std::size_t>(r) * width + c] =
                    rows[static_cast<std::size_t>(r) * stride + c];
        StorePath(m_darkBmpPath, path);
    }
    AdjustDarkBuff(m_darkFull, m_darkRoi);
    m_darkSubtract = true;
    return 1;
}

int CCameraBase::SaveBMPToFile(char* path) {
    const std::size_t n = static_cast<std::size_t>(m_maxWidth) * m_maxHeight;
    std::vector<unsigned char> pixels(n);
    {
        std::lock_guard lock(m_darkLock);
        for (std::size_t i = 0; i < n; ++i) pixels[i] = static_cast<unsigned char>(m_darkFull[i]);
    }
    if (CreateBMP(m_maxWidth, m_maxHeight, pixels.data(), path) != 1) return 0;
    std::lock_guard lock(m_darkLock);
    StorePath(m_darkBmpPath, path);
    return 1;
}

int CCameraBase::CreateBMP(int width, int height, const unsigned char* pixels, const char* path) {
    if (width <= 0 || height <= 0 || pixels == nullptr || path == nullptr) return 0;
    const std::uint64_t stride = Stride(width);
    const std::uint64_t imageBytes = stride * static_cast<std::uint64_t>(height);
    if (imageBytes + kPixelOffset > 0xFFFFFFFFu) return 0;
    File file(std::fopen(path, "wb"));
    if (!file) return 0;

    unsigned char header[kPixelOffset] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutLe32(header + 2, static_cast<std::uint32_t>(kPixelOffset + imageBytes));
    PutLe32(header + 10, kPixelOffset);
    unsigned char* info = header + kFileHeaderBytes;
    PutLe32(info + 0, kInfoHeaderBytes);
    PutLe32(info + 4, static_cast<std::uint32_t>(width));
    PutLe32(info + 8, static_cast<std::uint32_t>(height));
    PutLe16(info + 12, 1);
    PutLe16(info + 14, 8);
    PutLe32(info + 20, static_cast<std::uint32_t>(imageBytes));
    PutLe32(info + 32, 256);
    for (int i = 0; i < 256; ++i) {
        unsigned char* entry = header + kFileHeaderBytes + kInfoHeaderBytes + 4 * i;
        entry[0] = entry[1] = entry[2] = static_cast<unsigned char>(i);
    }
    bool written = std::fwrite(header, 1, sizeof header, file.get()) == sizeof header;
    const unsigned char padding[3] = {};
    const std::size_t padBytes = stride - static_cast<std::uint64_t>(width);
    for (int r = 0; r < height && written; ++r) {
        const unsigned char* row = pixels + static_cast<std::size_t>(r) * width;
        written = std::fwrite(row, 1, static_cast<std::size_t>(width), file.get()) ==
                      static_cast<std::size_t>(width) &&
                  std::fwrite(padding, 1, padBytes, file.get()) == padBytes;
    }
    // The close flushes: a full disk shows only there.
    written = std::fclose(file.release()) == 0 && written;
    return written ? 1 : 0;
}

void CCameraBase::AdjustDarkBuff(unsigned short* full, unsigned short* roi) {
    if (full == nullptr || roi == nullptr) return;
    const SensorRegion region = SensorRegion::Of(*this);
    const std::int64_t samples = region.Samples();
    std::lock_guard lock(m_darkLock);
    region.ForEach(
        [&](std::int64_t onSensor, std::int64_t inRegion) { roi[inRegion] = full[onSensor]; });
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i < samples; ++i) sum += m_darkRoi[i];
    const int mean = samples > 0 ? static_cast<int>(sum / samples) : 0;
    m_darkMean = mean;
    std::memset(m_darkHotList.get(), 0, m_darkHotList.size() * sizeof(std::uint32_t));
    std::memset(m_darkHotMap.get(), 0, m_darkHotMap.size() * sizeof(std::uint32_t));
    int hot = 0;
    for (std::int64_t i = 0; i < samples; ++i) {
        if (!IsHotDarkPixel(m_darkRoi[i], mean)) continue;
        m_darkHotList[hot++] = static_cast<std::uint32_t>(i);
        m_darkHotMap[i] = 1;
    }
    m_darkHotCount = hot;
}

int CCameraBase::GettingDark(bool on, std::uint64_t) {
    const std::uint64_t ms = m_exposureUs / 1000;
    int frames = 1;
    if (ms <= 100)
        frames = 5;
    else if (ms <= 325)
        frames = 4;
    else if (ms <= 550)
        frames = 3;
    else if (ms <= 775)
        frames = 2;
    std::lock_guard lock(m_darkLock);
    m_darkFramesToAverage = frames;
    // A capture cut short before must not leave its frames in the next average.
    m_darkFramesTaken = 0;
    m_darkCapturing = on;
    return frames;
}

void CCameraBase::AccumulateDarkFrame(const unsigned char* frame, int sensorBin, bool sixteenBit) {
    if (frame == nullptr || !m_darkCapturing) return;
    const SensorRegion region = SensorRegion::Of(*this);
    const int bin = std::max(1, sensorBin);
    // The frame's own size: a frame the sensor binned holds one sample per bin.
    const std::int64_t cols = region.width / bin;
    const std::int64_t samples = std::min(region.Samples(), cols * (region.height / bin));
    const auto* frame16 = reinterpret_cast<const unsigned short*>(frame);
    {
        std::lock_guard lock(m_darkLock);
        if (!m_darkCapturing) return;
        if (m_darkFramesTaken == 0)
            std::memset(m_darkRoi.get(), 0, m_darkRoi.size() * sizeof(unsigned short));
        // 16-bit samples are on the 8-bit scale by their high byte.
        for (std::int64_t i = 0; i < samples; ++i)
            m_darkRoi[i] = static_cast<unsigned short>(m_darkRoi[i] +
                                                       (sixteenBit ? frame16[i] >> 8 : frame[i]));
        if (++m_darkFramesTaken < m_darkFramesToAverage) return;
        const int frames = std::max(1, m_darkFramesToAverage.load());
        for (std::int64_t i = 0; i < samples; ++i)
            m_darkRoi[i] = static_cast<unsigned short>(m_darkRoi[i] / frames);
        // The average goes to its place in the full-sensor frame, so that a region smaller
        // than the sensor keeps the rest of the stored dark frame; a binned sample goes to
        // every sensor pixel of its bin, where the binned subtraction reads it back.
        if (bin == 1) {
            region.ForEach([&](std::int64_t onSensor, std::int64_t inRegion) {
                m_darkFull[onSensor] = m_darkRoi[inRegion];
            });
        } else if (region.width >= 2 && region.height >= 2) {
            for (std::int64_t i = 0; i < samples; ++i)
                same_colour::ForEachBinSample(
                    static_cast<int>(i % cols), static_cast<int>(i / cols), bin,
                    static_cast<int>(region.width), static_cast<int>(region.height),
                    [&](std::ptrdiff_t inRegion) {
                        const std::int64_t onSensor = region.OnSensor(inRegion);
                        if (onSensor >= 0 && onSensor < region.sensorPixels)
                            m_darkFull[onSensor] = m_darkRoi[i];
                    });
        }
        m_darkFramesTaken = 0;
    }
    AdjustDarkBuff(m_darkFull, m_darkRoi);
    m_darkCapturing = false;
}

void CCameraBase::SubtractDarkFrame(unsigned char* frame, int sensorBin, int columnShift) {
    if (frame == nullptr || !m_darkSubtract) return;
    // Under auto exposure the dark frame fits only the long exposures it was made for.
    if (m_autoExp && m_exposureUs < 500000) return;
    std::lock_guard lock(m_darkLock);
    const auto mean = static_cast<unsigned long>(std::max(0, m_darkMean.load()));
    // A frame the sensor binned 3 x 3 (the S071 family's bin 3) loses the mean of its bins'
    // same-colour dark samples, not the 2 x 2 rule of SubtractDark its models document: that
    // rule reads the dark frame at twice the binned places, which for a third of its size are
    // other places, and for a mosaic other colours.
    if (sensorBin > 2)
        CAlgorithm::SubtractBinDark(frame, m_width, m_height, sensorBin, mean, m_darkRoi);
    else
        CAlgorithm::SubtractDark(frame, m_bin * m_width, m_bin * m_height, mean, m_darkRoi,
                                 sensorBin == 2, columnShift);
}
