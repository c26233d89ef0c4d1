#pragma once
// What a USB3 FPGA model tells the family layer: a table of its identity, registers and image
// path, and the hooks of its capture worker. Everything else (open by product id and ordinal,
// close, capture start and stop, the capture worker and auto-exposure thread, GetImage, the
// shared setters) lives once in the family layer (CUsb3FpgaCamera, CUsb3CaptureWorker).
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace usb3 {

// One product id of a model and the name its camera shows once opened; null keeps the name
// the constructor set.
struct ProductName {
    std::uint16_t productId = 0;
    const char* name = nullptr;
};

// Sensor registers the shared setters write: 8-bit registers, wider values least
// significant byte first into consecutive registers.
struct SensorRegisters {
    std::uint16_t hold;        // 1 before, 0 after a group of gain, start, exposure writes
    std::uint16_t startX;      // 2 bytes
    std::uint16_t startY;      // 2 bytes
    std::uint16_t gain;        // 2 bytes
    std::uint16_t brightness;  // low byte; the high byte is the next register
    std::uint16_t fpgaWbRed;   // FPGA white-balance gains (x 256 / 100)
    std::uint16_t fpgaWbBlue;
};

// How GetImage treats the sensor's frame.
struct ImagePath {
    int markerRowDistance;  // rows between a mark and the pixels that replace it
    int darkColumnShift;    // SubtractDark's column shift
    int hotPixelColumnShift;
};

struct ModelTable {
    const char* modelName;  // before the open picks a product's own name
    std::array<ProductName, 3> products;
    const wchar_t* settingsKey;
    int maxWidth;
    int maxHeight;
    int gainMax;
    SensorRegisters registers;
    ImagePath image;
};

// Values the original drivers kept once per model class. Here each camera object has its own,
// so two cameras of one class on different ports or modes never change each other's line
// length; a camera object made anew starts from the initial values again.
struct ClassValues {
    ClassValues(int initialMinLineLength, int initialBandwidthScale)
        : minLineLength(initialMinLineLength), bandwidthScale(initialBandwidthScale) {}

    std::atomic<int> minLineLength;
    std::atomic<int> bandwidthScale;
    // Whether automatic bandwidth was on at the last check of this camera's worker; taken
    // from the camera at its first capture.
    std::atomic<bool> autoBandwidthLatch{false};
    std::once_flag latchOnce;
};

// The waits of one turn of the chunk cycle, in milliseconds.
struct TurnWaits {
    int firstChunkMs = 0;
    int laterChunkMs = 100;
    // After a wait that ran out, the frame's remaining chunks are only polled.
    bool pollAfterFailure = true;
};

// The sensor-specific steps of the capture worker. Called on the worker's thread (frame time
// also on the auto-exposure thread).
class SensorSteps {
  public:
    virtual ~SensorSteps() = default;
    // Puts the sensor in standby and takes it out again (the register writes and their pauses).
    virtual void SensorStandby() = 0;
    virtual void SensorStart() = 0;
    // One frame of the current settings, in microseconds, for the waits.
    virtual std::int64_t FrameTimeUs() = 0;
    // F: bytes of one frame as the FPGA registers deliver it.
    virtual std::int64_t FrameBytes() = 0;
    // Repeated bad frames with automatic bandwidth: lower the bandwidth one step.
    virtual void BandwidthStep() = 0;
    // A model that times long exposures itself does that here and gives the turn's waits;
    // none: a normal turn.
    virtual std::optional<TurnWaits> LongExposurePass() { return std::nullopt; }
};

}  // namespace usb3
