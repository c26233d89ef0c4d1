#pragma once
// A camera model for the library's tests, on the simulated bus (TestCameraDevice). It has
// the shape of a real model: it opens the n-th device of its product ids, programs its
// region through the FPGA registers, streams frames on a capture thread into the frame ring
// and turns them into the caller's format in GetImage.
//
// It sits on the cooled base so that the cooled test model can derive from it; it has no
// cooler of its own (m_isCooled stays false) and never starts the cooler thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/CCameraCool.h"
#include "interface/CameraFactory.h"

// What tests set and observe across every object the factory makes of the test model.
struct TestModelHooks {
    std::atomic<int> constructed{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> opens{0};
    std::atomic<int> lastOrdinal{0};
    std::atomic<int> inits{0};
    std::atomic<int> failOpens{0};  // the next n OpenCamera calls fail
    std::atomic<bool> refuseCapture{false};
    std::atomic<bool> refuseStartPos{false};
    std::atomic<bool> failConstruction{false};  // the constructor runs out of memory
};

struct TestModelIdentity {
    std::vector<std::uint16_t> productIds;
    std::vector<std::string> names;  // one per product id
    const wchar_t* settingsKey = L"SOFTWARE\\OmkTestMC";
};

class CCameraTest : public CCameraCool {
  public:
    static constexpr int kMaxWidth = 64;
    static constexpr int kMaxHeight = 48;

    CCameraTest(TestModelIdentity identity, std::shared_ptr<TestModelHooks> hooks);
    ~CCameraTest() override;

    bool OpenCamera(int openOrdinal) override;
    bool InitCamera() override;
    bool CloseCamera() override;
    bool SetResolution(int width, int height, int bin, IMAGE_TYPE type) override;
    bool SetStartPos(int x, int y) override;
    bool SetGain(int gain, bool autoGain) override;
    bool SetBrightness(int brightness) override;
    bool SetHighSpeedMode(bool on) override;
    bool SetFPSPerc(int percent, bool autoBandwidth) override;
    bool GetFPSPerc(int* percent, bool* autoBandwidth) override;
    void SetRGBBalance(int red, int blue, bool autoWB) override;
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override;
    bool GetImage(unsigned char* buffer, int size, std::uint32_t waitMs) override;
    float GetSensorTemp() override;
    bool StartCapture(bool snap) override;
    bool StopCapture() override;

  private:
    int DeliveredBytes() const;
    void CaptureLoop();

    TestModelIdentity m_identity;
    std::shared_ptr<TestModelHooks> m_hooks;
    std::thread m_captureThread;
};

// Registers the test model for the identity's product ids (an A/B-variant model when
// abVariant), for the registration's lifetime.
std::unique_ptr<ScopedCameraModel> RegisterTestModel(TestModelIdentity identity, bool abVariant,
                                                     std::shared_ptr<TestModelHooks> hooks);

// The same for a model class derived from the test model.
template <class Model>
std::unique_ptr<ScopedCameraModel> RegisterTestModelOf(TestModelIdentity identity, bool abVariant,
                                                       std::shared_ptr<TestModelHooks> hooks) {
    auto ids = identity.productIds;
    return std::make_unique<ScopedCameraModel>(
        std::move(ids),
        [identity = std::move(identity), hooks = std::move(hooks)]()
            -> std::unique_ptr<CCameraBase> { return std::make_unique<Model>(identity, hooks); },
        abVariant);
}
