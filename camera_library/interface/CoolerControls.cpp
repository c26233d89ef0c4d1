#include "interface/CoolerControls.h"

// No camera model has the cooled base yet, so every camera answers as an uncooled one.
Duvix_ERROR_CODE SetCoolerControl(CCameraBase&, Duvix_CONTROL_TYPE, std::int32_t) {
    return Duvix_ERR_FAILED;
}
