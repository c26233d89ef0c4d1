/*
 * Implements the test model on top of the family layer. IdentityStore keeps the test's product ids
 * and names alive and patches them into a copy of the model table. It is the first base, so it is
 * built before CFamilyModel reads that table. CTestModel's setters clamp to the table's ranges and
 * write the test device's sensor and FPGA registers. Its open, init, capture and bad-frame paths
 * record into or consult the shared TestModelHooks first. Both bases are instantiated explicitly
 * at the end, so the template bodies stay in this file.
 */
#include "test_camera_model.h"

#include <algorithm>
#include <new>

namespace test_model {

namespace {

// Register numbers shared with the test device, whose RenderFrame reads the exposure pair and the
// start bytes back for the dark scene.
constexpr std::uint16_t kGainRegister = 0x20;
constexpr std::uint16_t kExposureLow = 0x22;
constexpr std::uint16_t kExposureHigh = 0x23;
constexpr std::uint16_t kBrightnessRegister = 0x24;
constexpr std::uint16_t kTemperatureRegister = 0x30;  // tenths of a degree, signed
constexpr std::uint16_t kStartX = 0x10;               // bytes: low, high
constexpr std::uint16_t kStartY = 0x12;
// The test device's frame period.
constexpr std::int64_t kFrameUs = 2000;

}  // namespace

// Makes one ProductName per product id, with names paired by position; an id without a name gets a
// null name. The names point into identity.names and stay valid only while those strings are left
// unchanged.
IdentityStore::IdentityStore(TestModelIdentity given) : identity(std::move(given)) {
    for (std::size_t i = 0; i < identity.productIds.size(); ++i)
        products.push_back({identity.productIds[i],
                            i < identity.names.size() ? identity.names[i].c_str() : nullptr});
}

// Copies the base table and swaps in the identity. The first name becomes the model name, and the
// base name stays when there is none. The products and settings key refer to this store's members,
// so the table is valid only while the store lives.
family::ModelTable IdentityStore::TableOn(const family::ModelTable& base) const {
    family::ModelTable table = base;
    if (!identity.names.empty()) table.modelName = identity.names.front().c_str();
    table.products = products;
    table.settingsKey = identity.settingsKey;
    return table;
}

}  // namespace test_model

// IdentityStore is built first, so TableOn can hand CFamilyModel a table that already refers to
// it. A set failConstruction throws after the bases are built and before constructed is counted;
// the destructor then never runs, so destroyed is not counted either.
template <class Base>
CTestModel<Base>::CTestModel(const family::ModelTable& table, TestModelIdentity given,
                             std::shared_ptr<TestModelHooks> hooks)
    : IdentityStore(std::move(given)),
      CFamilyModel<Base>(TableOn(table)),
      m_hooks(std::move(hooks)) {
    if (m_hooks->failConstruction) throw std::bad_alloc();
    ++m_hooks->constructed;
}

template <class Base>
CTestModel<Base>::~CTestModel() {
    // Counts every destruction, so a test can match it against constructed.
    ++m_hooks->destroyed;
}

template <class Base>
bool CTestModel<Base>::OpenCamera(int openOrdinal) {
    // An already-open camera returns true before anything is counted, so opens counts only open
    // attempts.
    if (this->m_isOpen) return true;
    ++m_hooks->opens;
    m_hooks->lastOrdinal = openOrdinal;
    // failOpens fails the next n calls. Each failure uses one up and returns before the family
    // open, so no device is opened.
    if (m_hooks->failOpens > 0) {
        --m_hooks->failOpens;
        return false;
    }
    return CFamilyModel<Base>::OpenCamera(openOrdinal);
}

template <class Base>
bool CTestModel<Base>::InitCamera() {
    // Counts before the family init runs, so a failing init is counted too.
    ++m_hooks->inits;
    return CFamilyModel<Base>::InitCamera();
}

template <class Base>
void CTestModel<Base>::InitSensor() {
    // Pushes every stored control value to the device, in order: gamma, white balance, brightness,
    // gain, then exposure. The last three go through this class's setters, which clamp the value
    // and write the sensor registers.
    this->SetGamma(this->m_gamma);
    this->SetRGBBalance(this->m_wbRed, this->m_wbBlue, this->m_autoWB);
    SetBrightness(this->m_brightness);
    SetGain(this->m_gain, this->m_autoGain);
    SetExp(this->m_exposureUs, this->m_autoExp);
}

template <class Base>
bool CTestModel<Base>::SetResolution(int width, int height, int bin, IMAGE_TYPE type) {
    // All checks come before any state changes, so a refused call keeps the old region. Sizes must
    // be positive, bin 1-4, the binned size within 64 x 48, the width a multiple of 4 and the
    // height even.
    if (width <= 0 || height <= 0 || bin < 1 || bin > 4) return false;
    if (width * bin > kMaxWidth || height * bin > kMaxHeight) return false;
    if (width % 4 != 0 || height % 2 != 0 || type > IMAGE_16BIT) return false;
    this->m_bin = bin;
    this->m_width = width;
    this->m_height = height;
    this->m_imageType = type;
    this->m_output16Bits = type == IMAGE_16BIT;
    // Centres the region: 32 x 24 at bin 1 starts at (16, 12). SetStartPos clamps with the new
    // width, height and bin, so they are stored first.
    SetStartPos((kMaxWidth - width * bin) / 2, (kMaxHeight - height * bin) / 2);
    const int cols = width * bin;
    const int rows = height * bin;
    // The frame shape the test device reads: FPGA 1 picks the sample width, and 4/5 and 8/9 hold
    // the unbinned column and row counts, low byte first.
    this->WriteFPGAREG(1, this->m_output16Bits ? 5 : 1);
    this->WriteFPGAREG(4, cols & 0xFF);
    this->WriteFPGAREG(5, cols >> 8);
    this->WriteFPGAREG(8, rows & 0xFF);
    this->WriteFPGAREG(9, rows >> 8);
    // The transfer count is set last, from the family's DeliveredFrameBytes for the new shape.
    this->SetTransferCount(this->m_family.DeliveredFrameBytes());
    return true;
}

template <class Base>
bool CTestModel<Base>::SetStartPos(int x, int y) {
    // refuseStartPos fails the call before anything changes.
    if (m_hooks->refuseStartPos) return false;
    // Rounds down to an even position, lifts negatives to 0, then limits it so the binned region
    // stays on the sensor: x = 63 with a 32-wide region at bin 1 becomes 62, then 32.
    x = std::max(0, x) & ~1;
    y = std::max(0, y) & ~1;
    x = std::min(x, kMaxWidth - this->m_width * this->m_bin);
    y = std::min(y, kMaxHeight - this->m_height * this->m_bin);
    this->m_startX = x;
    this->m_startY = y;
    // When those corrections are on, the dark frame and the hot-pixel map are re-cut for the new
    // region before the device is told.
    if (this->m_darkSubtract) this->AdjustDarkBuff(this->m_darkFull, this->m_darkRoi);
    if (this->m_hpcEnabled) this->AdjustHPCTable(this->m_hpcMapFull, this->m_hpcMapRoi);
    // Each start takes two sensor bytes; the test device reads 0x10 and 0x12 as the low bytes and
    // 0x11 and 0x13 as the high ones.
    this->m_family.WriteSensorBytes(test_model::kStartX, static_cast<std::uint32_t>(x), 2);
    this->m_family.WriteSensorBytes(test_model::kStartY, static_cast<std::uint32_t>(y), 2);
    return true;
}

template <class Base>
bool CTestModel<Base>::SetGain(int gain, bool autoGain) {
    // Clamped to m_gainMin..m_gainMax, and only the clamped value reaches the register.
    this->m_gain = std::clamp(gain, this->m_gainMin, this->m_gainMax);
    this->m_autoGain = autoGain;
    this->WriteCameraRegister(test_model::kGainRegister, static_cast<unsigned short>(this->m_gain));
    return true;
}

template <class Base>
bool CTestModel<Base>::SetBrightness(int brightness) {
    this->m_brightness = std::clamp(brightness, this->m_brightnessMin, this->m_brightnessMax);
    this->WriteCameraRegister(test_model::kBrightnessRegister,
                              static_cast<unsigned short>(this->m_brightness));
    return true;
}

template <class Base>
bool CTestModel<Base>::SetHighSpeedMode(bool on) {
    // High-speed mode and the bandwidth settings are only stored; nothing is sent to the device.
    this->m_highSpeedMode = on;
    return true;
}

template <class Base>
bool CTestModel<Base>::SetFPSPerc(int percent, bool autoBandwidth) {
    this->m_bandwidthPerc = std::clamp(percent, this->m_bandwidthMin, this->m_bandwidthMax);
    this->m_autoBandwidth = autoBandwidth;
    return true;
}

template <class Base>
bool CTestModel<Base>::SetExp(std::uint64_t exposureUs, bool autoExp) {
    // Clamps, then splits the microseconds over two 16-bit registers: 2000000 us (0x1E8480) writes
    // 0x8480 to 0x22 and 0x001E to 0x23.
    this->m_autoExp = autoExp;
    this->m_exposureUs = std::clamp<std::uint64_t>(exposureUs, this->m_expMin, this->m_expMax);
    const auto us = static_cast<std::uint32_t>(this->m_exposureUs.load());
    this->WriteCameraRegister(test_model::kExposureLow, static_cast<unsigned short>(us & 0xFFFF));
    this->WriteCameraRegister(test_model::kExposureHigh, static_cast<unsigned short>(us >> 16));
    return true;
}

template <class Base>
float CTestModel<Base>::GetSensorTemp() {
    // The cooled base reads the cooler board through GetADTemp. The plain base reads register 0x30
    // as signed tenths, so 0xFF9C (-100) gives -10.0. A closed camera, a failed read or a raw 0
    // keeps the last stored value.
    if constexpr (CFamilyModel<Base>::kCooled) {
        this->m_sensorTemp = this->GetADTemp();
    } else {
        unsigned short raw = 0;
        if (this->m_isOpen && this->ReadCameraRegister(test_model::kTemperatureRegister, &raw) &&
            raw != 0)
            this->m_sensorTemp = static_cast<float>(static_cast<short>(raw)) / 10.0f;
    }
    return this->m_sensorTemp;
}

template <class Base>
bool CTestModel<Base>::StartCapture(bool snap) {
    // refuseCapture fails the start without calling the family's StartCapture.
    if (m_hooks->refuseCapture) return false;
    return CFamilyModel<Base>::StartCapture(snap);
}

template <class Base>
std::int64_t CTestModel<Base>::FrameTimeUs() {
    // Fixed at 2000 us, the device's default period; changing the device's period does not change
    // it.
    return test_model::kFrameUs;
}

template <class Base>
void CTestModel<Base>::AfterBadFrame(int badFrames) {
    ++m_hooks->badFrames;
    m_hooks->lastBadCount = badFrames;
}

// Explicit instantiations; the header declares them extern, so other files use these.
template class CTestModel<CCameraBase>;
template class CTestModel<CCameraCool>;
