#include "support/test_cool_camera_model.h"

CCameraCoolTest::CCameraCoolTest(TestModelIdentity identity, std::shared_ptr<TestModelHooks> hooks)
    : CCameraTest(std::move(identity), std::move(hooks)) {
    for (Duvix_CONTROL_TYPE type : {Duvix_COOLPOWERPERC, Duvix_TARGETTEMP, Duvix_COOLER_ON})
        m_controlList[m_controlCount++] = type;
    m_isCooled = true;
}

CCameraCoolTest::~CCameraCoolTest() {
    // The cooler thread calls GetSensorTemp: it ends before this class does.
    StopAutoTempThr();
}

bool CCameraCoolTest::InitCamera() {
    if (!CCameraTest::InitCamera()) return false;
    StartAutoTempThr();
    SetPowerPerc(0.0f);
    SetAutoTemp(false, static_cast<float>(m_targetTemp.load()));
    return true;
}

bool CCameraCoolTest::CloseCamera() {
    if (m_usbDevice == nullptr) return false;
    // While the device is open, so that the power 0 reaches the board.
    StopAutoTempThr();
    return CCameraTest::CloseCamera();
}

float CCameraCoolTest::GetSensorTemp() {
    m_sensorTemp = GetADTemp();
    return m_sensorTemp;
}
