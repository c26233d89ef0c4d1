/*
 * Drives the C interface in a fixed call order. FindCameraByName reads the property records of
 * indices 0 and 1. OpenLikeTheSensor opens one index, then sends the region, the controls, the
 * start position and the stream request one call at a time, and stops at the first call that does
 * not return Duvix_OK.
 */
#include "support/host_open.h"

#include <cstring>
#include <utility>

namespace host_open {

int FindCameraByName(const char* name) {
    // Only indices 0 and 1 are tried. A failed property query skips that index rather than ending
    // the search, so a match at 1 is still found when 0 fails.
    for (int index = 0; index < 2; ++index) {
        _Duvix_CAMERA_INFO info{};
        // The comparison is bounded by the field's size, so a name that fills the whole field
        // without a terminator is still compared only within it.
        if (DuvixGetCameraProperty(&info, index) == Duvix_OK &&
            std::strncmp(info.Name, name, sizeof info.Name) == 0)
            return index;
    }
    return -1;
}

int OpenLikeTheSensor(int index, const HostSettings& settings) {
    int result = DuvixOpenCamera(index);
    if (result != Duvix_OK) return result;
    result = DuvixSetROIFormat(index, settings.width, settings.height, 1, IMG_Y8);
    if (result != Duvix_OK) return result;
    // Duvix_BRIGHTNESS appears twice, 10 then 70. The loop keeps array order, so the camera
    // receives both values and ends at 70.
    const std::pair<Duvix_CONTROL_TYPE, int> fixed[] = {
        {Duvix_BANDWIDTH, 100}, {Duvix_WB_R, 50},         {Duvix_WB_B, 50},
        {Duvix_BRIGHTNESS, 10}, {Duvix_HIGHSPEEDMODE, 1}, {Duvix_BRIGHTNESS, 70}};
    for (auto [type, value] : fixed) {
        result = DuvixSetControlValue(index, type, value, Duvix_FALSE);
        if (result != Duvix_OK) return result;
    }
    result = DuvixSetStartPos(index, settings.startX, settings.startY);
    if (result != Duvix_OK) return result;
    const std::pair<Duvix_CONTROL_TYPE, int> chosen[] = {{Duvix_EXPOSURE, settings.exposure},
                                                         {Duvix_GAIN, settings.gain},
                                                         {Duvix_GAMMA, settings.gamma},
                                                         {Duvix_FLIP, 0}};
    for (auto [type, value] : chosen) {
        result = DuvixSetControlValue(index, type, value, Duvix_FALSE);
        if (result != Duvix_OK) return result;
    }
    return DuvixStartVideoCapture(index);
}

}  // namespace host_open
