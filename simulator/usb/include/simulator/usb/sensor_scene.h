#pragma once
// What a simulated camera's sensor looks at. A camera device asks its scene for the raw
// samples of the readout window its registers hold, in full-sensor coordinates, once for every
// frame it sends; the scene knows nothing of registers, the device nothing of what it shows.
#include <cstdint>
#include <span>

#include "simulator/usb/sim_device.h"

namespace simulator::usb {

// A readout window in sensor pixels: its start (top-left pixel) and size.
struct SensorWindow {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// How the frame was exposed, as the sensor's registers program it.
struct SensorExposure {
    std::int64_t exposureUs = 1000;
    int gain = 0;  // the gain register, in steps of 0.1 dB
};

class SensorScene {
  public:
    virtual ~SensorScene() = default;

    // The whole sensor the scene is laid out on.
    virtual int SensorWidth() const = 0;
    virtual int SensorHeight() const = 0;

    // Writes the 8-bit colour mosaic of `window` into `out`: window.height rows of
    // window.width bytes, one after the other. The colour phase is the sensor's own, counted
    // from its top-left pixel, so a window is a true crop: one that starts on an odd column or
    // row starts on another colour. Pixels of the window outside the sensor are 0. `out`
    // shorter than the window receives nothing. `time` is the moment the frame shows, on the
    // bus clock; `sequence` numbers the device's frames.
    //
    // Called with the device lock held, for every frame of a stream of several hundred frames a
    // second, possibly for two devices at once: it is thread-safe, fast, and allocates nothing.
    virtual void RenderWindow(std::span<std::uint8_t> out, const SensorWindow& window,
                              const SensorExposure& exposure, std::uint64_t sequence,
                              Time time) = 0;
};

}  // namespace simulator::usb
