#pragma once
// The USB2 models' controller program: a camera whose controller runs no program, or one older
// than the model needs, gets the library's image written into its EEPROM; its port is cycled,
// and the camera comes back as a new device, opened again by the same open ordinal (device 0 of
// the driver group could be another camera of the model).
#include "core/CCameraBase.h"
#include "firmware/ControllerFirmware.h"
#include "models/family/CFamilyOperations.h"

namespace family {

// After an open: reads the firmware version and loads the image when it is below minVersion.
// False only when the camera could not be opened again (twice tried, a second apart); it is
// then closed. No image is written into real hardware the library has no program for.
bool EnsureControllerProgram(CCameraBase& camera, CFamilyOperations& family,
                             firmware::Fx2Image image, unsigned char minVersion);

}  // namespace family
