// GetImage of the colour USB3 FPGA models: the oldest queued frame of the sensor's mosaic,
// turned into the caller's format in the camera's work buffers, in this order: marks
// repaired, dark capture and subtraction, gamma, hot pixels, flips, software binning, output
// by type, time mark.
#include <cstring>

#include "models/usb3/CUsb3Family.h"
#include "models/usb3/Usb3Frame.h"

namespace {

// What one call works with, taken at once so that a setter on another thread cannot change
// the frame's geometry halfway.
struct Geometry {
    int width, height, bin;
    int rows, cols;  // the delivered frame
    bool hardwareBin, sensorBinning, sixteenBit, rawOutput, flipRow, flipColumn;
    IMAGE_TYPE type;
    int gamma;
};

std::int64_t OutputBytes(const Geometry& g) {
    const std::int64_t pixels = std::int64_t{g.width} * g.height;
    if (g.type == IMAGE_RGB24) return 3 * pixels;
    if (g.type == IMAGE_16BIT) return 2 * pixels;
    return pixels;
}

}  // namespace

bool CUsb3Family::GetImage(unsigned char* buffer, int size, std::uint32_t waitMs) {
    CCameraBase& cam = m_camera;
    Geometry g{};
    {
        auto lock = LockSettings();
        g.width = cam.m_width;
        g.height = cam.m_height;
        g.bin = cam.m_bin;
        g.rows = DeliveredRows();
        g.cols = DeliveredCols();
        g.hardwareBin = cam.m_hardwareBin;
        g.sensorBinning = SensorBinning();
        g.sixteenBit = cam.m_output16Bits;
        g.rawOutput = cam.m_rawOutput;
        g.flipRow = cam.m_flipRow;
        g.flipColumn = cam.m_flipColumn;
        g.type = cam.m_imageType;
        g.gamma = cam.m_gamma;
    }
    const int bytesPerPixel = g.sixteenBit ? 2 : 1;
    const std::int64_t frameBytes = std::int64_t{g.rows} * g.cols * bytesPerPixel;
    if (buffer == nullptr || size < 0 || OutputBytes(g) > size || frameBytes <= 0 ||
        frameBytes > static_cast<std::int64_t>(cam.m_workFrame.size()))
        return false;
    unsigned char* frame = cam.m_workFrame;
    auto* frame16 = reinterpret_cast<unsigned short*>(frame);
    if (!cam.m_frameRing->ReadFrame(frame, static_cast<int>(frameBytes), waitMs)) return false;

    usb3::RepairMarks(frame, std::int64_t{g.cols} * bytesPerPixel, g.rows,
                      m_table.image.markerRowDistance);
    if (g.sixteenBit) {
        if (g.gamma != 50) cam.GammaFrame(frame16, g.cols, g.rows);
    } else {
        cam.AccumulateDarkFrame(frame);
        cam.SubtractDarkFrame(frame, g.sensorBinning, m_table.image.darkColumnShift);
        if (g.gamma != 50) cam.GammaFrame(frame, g.cols, g.rows);
    }
    cam.HandleHotPixels(m_table.image.hotPixelColumnShift, false);
    CAlgorithm::SoftMisc(frame, g.width, g.height, g.hardwareBin ? 1 : g.bin, g.sixteenBit,
                         g.flipColumn, g.flipRow);
    // Binning keeps the mosaic phase, so the demosaic below reads the binned frame directly.
    if (!g.hardwareBin && g.bin != 1)
        CAlgorithm::ColorRAWBin(frame, frame16, g.width, g.height, g.bin, g.sixteenBit);

    const std::size_t pixels = static_cast<std::size_t>(g.width) * g.height;
    switch (g.type) {
        case IMAGE_8BIT:
            if (g.rawOutput)
                std::memcpy(buffer, frame, pixels);
            else
                cam.Bayer2Y8(frame, buffer, g.width, g.height);
            break;
        case IMAGE_RGB24:
            cam.Bayer2RGB24(frame, buffer, g.width, g.height);
            break;
        case IMAGE_16BIT:
            std::memcpy(buffer, frame, 2 * pixels);
            break;
    }
    if (g.type != IMAGE_16BIT && cam.m_timeMark) cam.AddTimeMark(buffer, g.width, g.type);
    return true;
}
