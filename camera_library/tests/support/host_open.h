#pragma once
// The sensor program's open of a camera, as a host of the camera library does it through the C
// interface alone: for the library's tests, benchmarks and recordings that need the cameras
// exactly as the sensor programs them, without the sensor's camera objects.
#include <ocellan/Ocellan.h>

namespace host_open {

// What the sensor's open takes from its settings and parameters; the defaults are a fresh
// installation's: the 320 x 320 region at the middle of the sensor.
struct HostSettings {
    int width = 320;
    int height = 320;
    int startX = 812;
    int startY = 452;
    int exposure = 1000;
    int gain = 300;
    int gamma = 50;
};

// The index of the camera whose model name is `name` among indices 0 and 1, the two the sensor
// looks at; -1 when neither is.
int FindCameraByName(const char* name);

// The open in the sensor's order, up to the start of video capture: the camera opened, the
// region format, the fixed controls (bandwidth 100, white balance 50 and 50, brightness 10,
// high-speed mode, brightness 70), the start position, exposure, gain, gamma, no flip, then
// the stream. Duvix_OK, or the result of the first call that failed (nothing after it is sent).
int OpenLikeTheSensor(int index, const HostSettings& settings = {});

}  // namespace host_open
