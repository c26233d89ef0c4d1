#pragma once
// The cooler's target temperature and switch, which only a cooled camera has.
#include <cstdint>

#include "core/CCameraBase.h"

// Duvix_TARGETTEMP or Duvix_COOLER_ON: 0 when the cooler took it, 16 on a camera without one.
Duvix_ERROR_CODE SetCoolerControl(CCameraBase& camera, Duvix_CONTROL_TYPE type, std::int32_t value);
