#pragma once
// The cooled test model: the test model with the cooler, in the way a cooled camera model
// has it. It reads its temperature from the cooler board (TestCoolCameraDevice), starts the
// cooler thread in InitCamera and stops it when it closes or goes.
#include <memory>

#include "support/test_camera_model.h"

class CCameraCoolTest : public CCameraTest {
  public:
    CCameraCoolTest(TestModelIdentity identity, std::shared_ptr<TestModelHooks> hooks);
    ~CCameraCoolTest() override;

    bool InitCamera() override;
    bool CloseCamera() override;
    float GetSensorTemp() override;
};
