#pragma once
// A camera model for the library's tests, on the simulated bus (TestCameraDevice): a row of
// the model family like the real models. Its table is built from the identity a test gives;
// its formulas program the region through the FPGA registers and the controls through 16-bit
// sensor registers, and its frames are plain pixels without marks (a frame format of its
// own). Hooks let tests count and fail its opens, refuse its captures and start positions and
// fail its construction.
//
// CCameraTest sits on the plain base; CCameraCoolTest on the cooled one, where the family
// starts the cooler thread in InitCamera and stops it at close, and the temperature comes
// from the cooler board (TestCoolCameraDevice).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CCameraCool.h"
#include "interface/CameraFactory.h"
#include "models/family/CFamilyModel.h"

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
    // The bad counts the worker's policy heard of, one a bad frame with data.
    std::atomic<int> badFrames{0};
    std::atomic<int> lastBadCount{0};
};

struct TestModelIdentity {
    std::vector<std::uint16_t> productIds;
    std::vector<std::string> names;  // one per product id
    const wchar_t* settingsKey = L"SOFTWARE\\OmkTestMC";
};

namespace test_model {

inline constexpr signed char kBins[] = {1, 2};
inline constexpr auto kCooledControls =
    family::Concat(family::kFpgaColourControls, family::kCoolerControls);

// The test device sends plain pixels: a frame of the right size is a good frame.
inline constexpr family::FrameFormat kUnmarked{
    .marksValid = [](const unsigned char*, std::int64_t) { return true; },
};

inline constexpr family::ModelTable kPlain{
    .modelName = "Test Camera",
    .settingsKey = L"SOFTWARE\\OmkTestMC",
    .maxWidth = 64,
    .maxHeight = 48,
    .pixelSizeUm = 3.75,
    .color = true,
    .bayer = BAYER_GB,
    .bins = kBins,
    .imageTypes = family::kColourImageTypes,
    .has = family::WithWhiteBalance(family::kFpgaAvailability),
    .gain = {50, 100, 0},
    .exposure = {10000, 2000000, 32},
    .gamma = {50, 100, 1},
    .brightness = {10, 100, 0},
    .whiteBalance = {52, 95, 99, 1},
    // Its frames do not follow the bandwidth: no back-off to step (nor to hold off the end of
    // a single exposure whose frames keep failing).
    .autoBandwidth = false,
    .controls = family::kFpgaColourControls,
    .registers = {.fpgaWbRed = 14, .fpgaWbBlue = 13},
    .image = {.markRowDistance = 0},
    .format = &kUnmarked,
};
inline constexpr family::ModelTable kCooled =
    family::Renamed(kPlain, "Test Cool Camera", {}, L"SOFTWARE\\OmkTestMC-C", kCooledControls);

// The identity's storage, made before the family layer reads the table built on it.
struct IdentityStore {
    explicit IdentityStore(TestModelIdentity given);
    family::ModelTable TableOn(const family::ModelTable& base) const;

    TestModelIdentity identity;
    std::vector<family::ProductName> products;
};

}  // namespace test_model

template <class Base>
class CTestModel : private test_model::IdentityStore, public CFamilyModel<Base> {
  public:
    static constexpr int kMaxWidth = 64;
    static constexpr int kMaxHeight = 48;

    bool OpenCamera(int openOrdinal) override;
    bool InitCamera() override;
    bool SetResolution(int width, int height, int bin, IMAGE_TYPE type) override;
    bool SetStartPos(int x, int y) override;
    bool SetGain(int gain, bool autoGain) override;
    bool SetBrightness(int brightness) override;
    bool SetHighSpeedMode(bool on) override;
    bool SetFPSPerc(int percent, bool autoBandwidth) override;
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override;
    float GetSensorTemp() override;
    bool StartCapture(bool snap) override;

  protected:
    CTestModel(const family::ModelTable& table, TestModelIdentity given,
               std::shared_ptr<TestModelHooks> hooks);
    ~CTestModel() override;

    void InitSensor() override;
    std::int64_t FrameTimeUs() override;
    void AfterBadFrame(int badFrames) override;

  private:
    std::shared_ptr<TestModelHooks> m_hooks;
};

extern template class CTestModel<CCameraBase>;
extern template class CTestModel<CCameraCool>;

using CCameraTest = CModelCamera<CTestModel<CCameraBase>, test_model::kPlain>;
using CCameraCoolTest = CModelCamera<CTestModel<CCameraCool>, test_model::kCooled>;

// Registers a test model class for the identity's product ids (an A/B-variant model when
// abVariant), for the registration's lifetime.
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

inline std::unique_ptr<ScopedCameraModel> RegisterTestModel(TestModelIdentity identity,
                                                            bool abVariant,
                                                            std::shared_ptr<TestModelHooks> hooks) {
    return RegisterTestModelOf<CCameraTest>(std::move(identity), abVariant, std::move(hooks));
}
