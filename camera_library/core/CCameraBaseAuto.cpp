// Auto exposure, gain and white balance.
//
// Not built yet: the camera answers as one whose frames never call for a step.
#include "core/CCameraBase.h"

void CCameraBase::AutoExpGain(const unsigned char*) {}

void CCameraBase::AutoWB_RAW(const unsigned char*) {}
