#include "interface/CoolerControls.h"

#include "core/CCameraCool.h"

Duvix_ERROR_CODE SetCoolerControl(CCameraBase& camera, Duvix_CONTROL_TYPE type,
                                  std::int32_t value) {
    // The cooled flag is what the camera tells its callers; the class is what has a cooler.
    auto* cooled = camera.m_isCooled ? dynamic_cast<CCameraCool*>(&camera) : nullptr;
    if (cooled == nullptr) return Duvix_ERR_FAILED;
    if (type == Duvix_TARGETTEMP) {
        cooled->SetAutoTemp(cooled->m_coolerOn, static_cast<float>(value));
        return Duvix_OK;
    }
    cooled->SetAutoTemp(value >= 1, static_cast<float>(cooled->m_targetTemp.load()));
    if (value <= 0) cooled->SetPowerPerc(0.0f);
    return Duvix_OK;
}
