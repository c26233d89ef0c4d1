// Controller firmware, flash, identification and pulse guiding.
//
// Flash and guiding are not built yet: the camera answers as one without an identification
// page and without a guide port wired to the controller. Nothing is sent to the device.
#include "core/CCameraBase.h"

bool CCameraBase::ReadIDFromSPI(_Duvix_ID*) {
    return false;
}

bool CCameraBase::WriteIDToSPI(_Duvix_ID) {
    return false;
}

bool CCameraBase::pulseGuideOn(GuideD) {
    return true;
}

bool CCameraBase::pulseGuideOff(GuideD) {
    return true;
}
