// GetImage of the family: the oldest queued frame (of sync-word frames, the oldest the frame
// after it vouches for), turned into the caller's format in the camera's work buffers, in this
// order: a first row that holds no picture replaced, marks repaired, the 16-bit samples
// unpacked, dark capture (either depth) and subtraction (8-bit), gamma, hot pixels, flips,
// software binning, output by type, time mark. A colour model bins and demosaics its mosaic;
// a mono model bins grey samples and writes each one three times for RGB24.
#include <algorithm>
#include <cstring>

#include "models/family/CFamilyOperations.h"
#include "models/family/FrameFormat.h"

namespace {

// Frames of an exposure or frame time from here on are not judged by the frame after them.
constexpr std::uint64_t kLongFrameUs = 100000;
constexpr std::uint64_t kNextFrameGraceMs = 500;

}  // namespace

// What one call works with, taken at once so that a setter on another thread cannot change
// the frame's geometry halfway.
struct CFamilyOperations::Geometry {
    int width, height, bin;
    int rows, cols;  // the delivered frame
    bool hardwareBin, sensorBinning, sixteenBit, rawOutput, flipRow, flipColumn;
    IMAGE_TYPE type;
    int gamma;

    bool SoftwareBinned() const { return !hardwareBin && bin != 1; }
    std::size_t Pixels() const { return static_cast<std::size_t>(width) * height; }
    std::int64_t OutputBytes() const {
        const auto pixels = static_cast<std::int64_t>(Pixels());
        if (type == IMAGE_RGB24) return 3 * pixels;
        if (type == IMAGE_16BIT) return 2 * pixels;
        return pixels;
    }
};

CFamilyOperations::Geometry CFamilyOperations::TakeGeometry() {
    CCameraBase& cam = m_camera;
    auto lock = LockSettings();
    Geometry g{};
    g.width = cam.m_width;
    g.height = cam.m_height;
    g.bin = cam.m_bin;
    g.rows = DeliveredRows();
    g.cols = DeliveredCols();
    g.hardwareBin = HardwareBinned();
    g.sensorBinning = SensorBinning();
    g.sixteenBit = cam.m_output16Bits;
    g.rawOutput = cam.m_rawOutput;
    g.flipRow = cam.m_flipRow;
    g.flipColumn = cam.m_flipColumn;
    g.type = cam.m_imageType;
    g.gamma = cam.m_gamma;
    return g;
}

bool CFamilyOperations::GetImage(unsigned char* buffer, int size, std::uint32_t waitMs) {
    CCameraBase& cam = m_camera;
    // The worker runs in the class of the thread that reads its frames.
    m_worker.FollowReader();
    const Geometry g = TakeGeometry();
    const int bytesPerPixel = g.sixteenBit ? 2 : 1;
    const std::int64_t frameBytes = std::int64_t{g.rows} * g.cols * bytesPerPixel;
    if (buffer == nullptr || size < 0 || g.OutputBytes() > size || frameBytes <= 0 ||
        frameBytes > static_cast<std::int64_t>(cam.m_workFrame.size()))
        return false;
    unsigned char* frame = cam.m_workFrame;
    auto* frame16 = reinterpret_cast<unsigned short*>(frame);
    if (!TakeFrame(frame, static_cast<int>(frameBytes), waitMs)) return false;

    const std::int64_t rowBytes = std::int64_t{g.cols} * bytesPerPixel;
    if (const int from = m_table.image.firstRowFrom; from > 0 && from < g.rows)
        std::memcpy(frame, frame + from * rowBytes, static_cast<std::size_t>(rowBytes));
    family::RepairMarks(frame, rowBytes, g.rows, MarkRowDistance(g.sixteenBit), *m_table.format);
    // A dark capture takes the frames of either depth (16-bit ones by their high byte), so
    // that it ends whatever the output: begun during 16-bit output it would otherwise never
    // end, and the hot-pixel capture waiting for it would wait until cancelled. Only 8-bit
    // frames have the dark frame subtracted. A frame the sensor binned adds to the dark frame,
    // and has it subtracted, by its bins.
    const int sensorBin = g.hardwareBin ? g.bin : 1;
    if (g.sixteenBit) {
        if (m_table.image.unpackSixteenBit != nullptr)
            m_table.image.unpackSixteenBit(frame16, static_cast<std::size_t>(frameBytes / 2));
        cam.AccumulateDarkFrame(frame, sensorBin, true);
        if (g.gamma != 50) cam.GammaFrame(frame16, g.cols, g.rows);
    } else {
        cam.AccumulateDarkFrame(frame, sensorBin);
        cam.SubtractDarkFrame(frame, sensorBin, m_table.image.darkColumnShift);
        if (g.gamma != 50) cam.GammaFrame(frame, g.cols, g.rows);
    }
    cam.HandleHotPixels(m_table.image.hotPixelColumnShift,
                        m_table.image.hotPixelsKnowSensorBinning && g.sensorBinning);
    CAlgorithm::SoftMisc(frame, g.width, g.height, g.hardwareBin ? 1 : g.bin, g.sixteenBit,
                         g.flipColumn, g.flipRow);
    if (m_table.color)
        ColourImage(g, frame, buffer);
    else
        MonoImage(g, frame, buffer);
    if (g.type != IMAGE_16BIT && cam.m_timeMark) cam.AddTimeMark(buffer, g.width, g.type);
    return true;
}

bool CFamilyOperations::TakeFrame(unsigned char* frame, int frameBytes, std::uint32_t waitMs) {
    CFrameRing& ring = *m_camera.m_frameRing;
    if (!m_table.image.syncWordLookAhead) return ring.ReadFrame(frame, frameBytes, waitMs);
    // The wait for the frame after: twice the caller's and half a second, no limit for none.
    const std::uint64_t nextWaitMs = std::min<std::uint64_t>(
        2 * std::uint64_t{waitMs} + kNextFrameGraceMs, CFrameRing::kWaitForever);
    while (ring.ReadFrame(frame, frameBytes, waitMs)) {
        if (!family::StartsWithSyncWord(frame, frameBytes)) continue;
        if (m_camera.m_snapMode || m_camera.m_exposureUs >= kLongFrameUs) return true;
        // Only a frame that has come is looked at; none within the wait drops this one.
        unsigned char next[4] = {};
        if (!ring.PeekFrame(next, sizeof next, static_cast<unsigned long>(nextWaitMs))) continue;
        if (family::StartsWithSyncWord(next, sizeof next)) return true;
    }
    return false;
}

void CFamilyOperations::ColourImage(const Geometry& g, unsigned char* frame,
                                    unsigned char* buffer) {
    CCameraBase& cam = m_camera;
    // Binning keeps the mosaic phase, so the demosaic below reads the binned frame directly.
    if (g.SoftwareBinned())
        CAlgorithm::ColorRAWBin(frame, reinterpret_cast<unsigned short*>(frame), g.width, g.height,
                                g.bin, g.sixteenBit);
    switch (g.type) {
        case IMAGE_8BIT:
            if (g.rawOutput)
                std::memcpy(buffer, frame, g.Pixels());
            else
                cam.Bayer2Y8(frame, buffer, g.width, g.height);
            break;
        case IMAGE_RGB24:
            cam.Bayer2RGB24(frame, buffer, g.width, g.height);
            break;
        case IMAGE_16BIT:
            std::memcpy(buffer, frame, 2 * g.Pixels());
            break;
    }
}

void CFamilyOperations::MonoImage(const Geometry& g, unsigned char* frame, unsigned char* buffer) {
    if (g.SoftwareBinned())
        CAlgorithm::MonoBin(frame, reinterpret_cast<unsigned short*>(frame), g.width, g.height,
                            g.bin, g.sixteenBit, m_table.image.sixteenBitBinSums);
    switch (g.type) {
        case IMAGE_8BIT:
            std::memcpy(buffer, frame, g.Pixels());
            break;
        case IMAGE_RGB24:
            // Grey in all three bytes rather than an untouched buffer reported as a frame.
            for (std::size_t i = 0; i < g.Pixels(); ++i)
                buffer[3 * i] = buffer[3 * i + 1] = buffer[3 * i + 2] = frame[i];
            break;
        case IMAGE_16BIT:
            std::memcpy(buffer, frame, 2 * g.Pixels());
            break;
    }
}
