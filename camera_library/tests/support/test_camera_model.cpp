#include "test_camera_model.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/usb/device.h"
#include "platform/usb/driver_groups.h"

namespace {

constexpr std::uint16_t kGainRegister = 0x20;
constexpr std::uint16_t kExposureLow = 0x22;
constexpr std::uint16_t kExposureHigh = 0x23;
constexpr std::uint16_t kBrightnessRegister = 0x24;
constexpr std::uint16_t kTemperatureRegister = 0x30;  // tenths of a degree, signed
constexpr std::uint16_t kStartX = 0x10;               // bytes: low, high
constexpr std::uint16_t kStartY = 0x12;

}  // namespace

CCameraTest::CCameraTest(TestModelIdentity identity, std::shared_ptr<TestModelHooks> hooks)
    : CCameraCool(kMaxWidth, kMaxHeight),
      m_identity(std::move(identity)),
      m_hooks(std::move(hooks)) {
    if (m_hooks->failConstruction) throw std::bad_alloc();
    ++m_hooks->constructed;
    if (!m_identity.productIds.empty())
        if (auto group = platform::usb::GroupOf(platform::usb::kCameraVendorId,
                                                m_identity.productIds.front()))
            m_driverGuid = *group;
    m_usbDevice = std::make_unique<platform::usb::Device>(m_driverGuid);
    m_modelName = m_identity.names.empty() ? "Test Camera" : m_identity.names.front().c_str();
    m_pixelSizeUm = 3.75;
    m_isColor = true;
    m_bayerPattern = BAYER_GB;
    m_supportedBins[0] = 1, m_supportedBins[1] = 2, m_supportedBins[2] = 0;
    m_supportsRaw8 = m_supportsRgb24 = m_supportsY8 = m_supportsRaw16 = true;
    m_hasGain = m_hasExposure = m_hasGamma = m_hasBrightness = m_hasBandwidth = true;
    m_hasWbRed = m_hasWbBlue = m_hasTemperature = m_hasHighSpeedMode = true;
    m_hasAutoBandwidth = true;
    m_gainDefault = 50, m_gainMax = 100, m_gainMin = 0;
    m_expDefault = 10000, m_expMax = 2000000, m_expMin = 32;
    m_gammaDefault = 50, m_gammaMax = 100, m_gammaMin = 1;
    m_wbRedDefault = 52, m_wbBlueDefault = 95, m_wbMax = 99, m_wbMin = 1;
    m_brightnessDefault = 10, m_brightnessMax = 100, m_brightnessMin = 0;
    m_bandwidthMin = 40, m_bandwidthMax = 100;
    m_exposureUs = 10000;
    m_gain = 50;
    m_gamma = 50;
    m_brightness = 10;
    m_wbRed = 52;
    m_wbBlue = 95;
    m_bandwidthPerc = 80;
    m_autoBandwidth = true;
    m_isOpen = false;
    LoadSetting(m_identity.settingsKey);
    SetRGBBalance(m_wbRed, m_wbBlue, m_autoWB);
    m_controlCount = 0;
    for (Duvix_CONTROL_TYPE type :
         {Duvix_GAIN, Duvix_EXPOSURE, Duvix_GAMMA, Duvix_WB_R, Duvix_WB_B, Duvix_BRIGHTNESS,
          Duvix_BANDWIDTH, Duvix_TEMPERATURE, Duvix_FLIP, Duvix_AUTOEXPMAXGAIN, Duvix_AUTOEXPMAXEXP,
          Duvix_AUTOEXPMAXBRIGHTNESS, Duvix_HIGHSPEEDMODE})
        m_controlList[m_controlCount++] = type;
}

CCameraTest::~CCameraTest() {
    if (m_isCapturing && m_isOpen && !m_snapMode) SaveSetting(m_identity.settingsKey);
    m_isCapturing = false;
    if (m_captureThread.joinable()) m_captureThread.join();
    m_usbDevice.reset();
    ++m_hooks->destroyed;
}

bool CCameraTest::OpenCamera(int openOrdinal) {
    if (m_isOpen) return true;
    ++m_hooks->opens;
    m_hooks->lastOrdinal = openOrdinal;
    if (m_hooks->failOpens > 0) {
        --m_hooks->failOpens;
        return false;
    }
    if (m_usbDevice == nullptr) return false;
    const int count = m_usbDevice->DeviceCount();
    int matches = 0;
    for (int i = 0; i < count; ++i) {
        m_usbDevice->Open(i);
        if (m_usbDevice->VendorId() != platform::usb::kCameraVendorId) continue;
        const auto& ids = m_identity.productIds;
        const auto it = std::find(ids.begin(), ids.end(), m_usbDevice->ProductId());
        if (it == ids.end() || ++matches != openOrdinal) continue;
        const auto at = static_cast<std::size_t>(it - ids.begin());
        if (at < m_identity.names.size()) m_modelName = m_identity.names[at].c_str();
        m_isOpen = true;
        return true;
    }
    m_isOpen = false;
    return false;
}

bool CCameraTest::InitCamera() {
    ++m_hooks->inits;
    if (!m_isOpen) return false;
    m_isUSB3Host = IsUSB3Host();
    GetFirmwareVer(&m_firmwareVersion);
    GetFPGAVer(&m_fpgaVersion, m_fpgaSubVersion);
    SetGamma(m_gamma);
    SetRGBBalance(m_wbRed, m_wbBlue, m_autoWB);
    SetBrightness(m_brightness);
    SetGain(m_gain, m_autoGain);
    SetExp(m_exposureUs, m_autoExp);
    return true;
}

bool CCameraTest::CloseCamera() {
    if (m_usbDevice == nullptr) return false;
    if (m_snapMode) SaveSetting(m_identity.settingsKey);
    StopCapture();
    std::lock_guard lock(m_usbLock);
    if (m_isOpen) m_usbDevice->Close();
    m_usbDevice.reset();
    m_isOpen = false;
    return true;
}

bool CCameraTest::SetResolution(int width, int height, int bin, IMAGE_TYPE type) {
    if (width <= 0 || height <= 0 || bin < 1 || bin > 4) return false;
    if (width * bin > kMaxWidth || height * bin > kMaxHeight) return false;
    if (width % 4 != 0 || height % 2 != 0 || type > IMAGE_16BIT) return false;
    m_bin = bin;
    m_width = width;
    m_height = height;
    m_imageType = type;
    m_output16Bits = type == IMAGE_16BIT;
    SetStartPos((kMaxWidth - width * bin) / 2, (kMaxHeight - height * bin) / 2);
    const int cols = width * bin;
    const int rows = height * bin;
    WriteFPGAREG(1, m_output16Bits ? 5 : 1);
    WriteFPGAREG(4, cols & 0xFF);
    WriteFPGAREG(5, cols >> 8);
    WriteFPGAREG(8, rows & 0xFF);
    WriteFPGAREG(9, rows >> 8);
    SetTransferCount(DeliveredBytes());
    return true;
}

bool CCameraTest::SetStartPos(int x, int y) {
    if (m_hooks->refuseStartPos) return false;
    x = std::max(0, x) & ~1;
    y = std::max(0, y) & ~1;
    x = std::min(x, kMaxWidth - m_width * m_bin);
    y = std::min(y, kMaxHeight - m_height * m_bin);
    m_startX = x;
    m_startY = y;
    if (m_darkSubtract) AdjustDarkBuff(m_darkFull, m_darkRoi);
    if (m_hpcEnabled) AdjustHPCTable(m_hpcMapFull, m_hpcMapRoi);
    WriteCameraRegisterByte(kStartX, x & 0xFF);
    WriteCameraRegisterByte(kStartX + 1, x >> 8);
    WriteCameraRegisterByte(kStartY, y & 0xFF);
    WriteCameraRegisterByte(kStartY + 1, y >> 8);
    return true;
}

bool CCameraTest::SetGain(int gain, bool autoGain) {
    m_gain = std::clamp(gain, m_gainMin, m_gainMax);
    m_autoGain = autoGain;
    WriteCameraRegister(kGainRegister, static_cast<unsigned short>(m_gain));
    return true;
}

bool CCameraTest::SetBrightness(int brightness) {
    m_brightness = std::clamp(brightness, m_brightnessMin, m_brightnessMax);
    WriteCameraRegister(kBrightnessRegister, static_cast<unsigned short>(m_brightness));
    return true;
}

bool CCameraTest::SetHighSpeedMode(bool on) {
    m_highSpeedMode = on;
    return true;
}

bool CCameraTest::SetFPSPerc(int percent, bool autoBandwidth) {
    m_bandwidthPerc = std::clamp(percent, m_bandwidthMin, m_bandwidthMax);
    m_autoBandwidth = autoBandwidth;
    return true;
}

bool CCameraTest::GetFPSPerc(int* percent, bool* autoBandwidth) {
    *percent = m_bandwidthPerc;
    *autoBandwidth = m_autoBandwidth;
    return true;
}

void CCameraTest::SetRGBBalance(int red, int blue, bool autoWB) {
    m_wbRed = std::clamp(red, m_wbMin, m_wbMax);
    m_wbBlue = std::clamp(blue, m_wbMin, m_wbMax);
    m_autoWB = autoWB;
    WriteFPGAREG(13, static_cast<unsigned short>(m_wbBlue));
    WriteFPGAREG(14, static_cast<unsigned short>(m_wbRed));
}

bool CCameraTest::SetExp(std::uint64_t exposureUs, bool autoExp) {
    m_autoExp = autoExp;
    m_exposureUs = std::clamp<std::uint64_t>(exposureUs, m_expMin, m_expMax);
    const auto us = static_cast<std::uint32_t>(m_exposureUs.load());
    WriteCameraRegister(kExposureLow, static_cast<unsigned short>(us & 0xFFFF));
    WriteCameraRegister(kExposureHigh, static_cast<unsigned short>(us >> 16));
    return true;
}

int CCameraTest::DeliveredBytes() const {
    return m_width * m_bin * m_height * m_bin * (m_output16Bits ? 2 : 1);
}

bool CCameraTest::GetImage(unsigned char* buffer, int size, std::uint32_t waitMs) {
    const int width = m_width;
    const int height = m_height;
    const int bin = m_bin;
    const bool sixteenBit = m_output16Bits;
    const IMAGE_TYPE type = m_imageType;
    if (size < OutputFrameBytes()) return false;
    if (!m_frameRing->ReadFrame(m_workFrame, DeliveredBytes(), waitMs)) return false;
    auto* frame16 = reinterpret_cast<unsigned short*>(m_workFrame.get());
    if (!sixteenBit) {
        AccumulateDarkFrame(m_workFrame);
        SubtractDarkFrame(m_workFrame, false, 0);
    }
    if (m_gamma != 50) {
        if (sixteenBit)
            GammaFrame(frame16, width * bin, height * bin);
        else
            GammaFrame(m_workFrame, width * bin, height * bin);
    }
    HandleHotPixels(0, false);
    CAlgorithm::SoftMisc(m_workFrame, width, height, bin, sixteenBit, m_flipColumn, m_flipRow);
    if (bin > 1) CAlgorithm::ColorRAWBin(m_workFrame, frame16, width, height, bin, sixteenBit);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    switch (type) {
        case IMAGE_8BIT:
            if (m_rawOutput)
                std::memcpy(buffer, m_workFrame, pixels);
            else
                Bayer2Y8(m_workFrame, buffer, width, height);
            break;
        case IMAGE_RGB24:
            Bayer2RGB24(m_workFrame, buffer, width, height);
            break;
        case IMAGE_16BIT:
            std::memcpy(buffer, m_workFrame, 2 * pixels);
            break;
    }
    if (type != IMAGE_16BIT && m_timeMark) AddTimeMark(buffer, width, type);
    return true;
}

float CCameraTest::GetSensorTemp() {
    unsigned short raw = 0;
    if (m_isOpen && ReadCameraRegister(kTemperatureRegister, &raw) && raw != 0)
        m_sensorTemp = static_cast<float>(static_cast<short>(raw)) / 10.0f;
    return m_sensorTemp;
}

bool CCameraTest::StartCapture(bool snap) {
    if (!m_isOpen || m_hooks->refuseCapture) return false;
    if (m_isCapturing) return true;
    // A single exposure's thread that ended by itself is joined before the next one starts.
    if (m_captureThread.joinable()) m_captureThread.join();
    m_expStatus = 1;
    m_snapMode = snap;
    m_isCapturing = true;
    try {
        m_captureThread = std::thread([this] { CaptureLoop(); });
    } catch (...) {
        m_isCapturing = false;
    }
    return true;
}

bool CCameraTest::StopCapture() {
    if (!m_isCapturing) {
        if (m_captureThread.joinable()) m_captureThread.join();
        return true;
    }
    if (!m_isOpen) return false;
    if (!m_snapMode) SaveSetting(m_identity.settingsKey);
    m_isCapturing = false;
    if (m_captureThread.joinable()) m_captureThread.join();
    return true;
}

void CCameraTest::CaptureLoop() {
    m_frameRing->Clear();
    StartUSBStreaming();
    platform::usb::BulkInEndpoint& bulk = m_usbDevice->BulkIn();
    platform::usb::Transfer slot;
    while (m_isCapturing) {
        const int bytes = DeliveredBytes();
        bulk.Begin(slot, m_usbBuffer[0], static_cast<std::size_t>(bytes));
        // Waits in slices, so that a stop is seen at once.
        bool ended = false;
        while (m_isCapturing && !(ended = bulk.Wait(slot, 20))) {
        }
        std::size_t received = 0;
        const bool completed = bulk.Finish(slot, received);
        if (!ended) break;
        const bool good = completed && received == static_cast<std::size_t>(bytes);
        if (m_snapMode) {
            if (good) m_frameRing->WriteFrame(m_usbBuffer[0], bytes);
            m_expStatus = good ? 2 : 3;
            break;
        }
        if (good && !m_frameRing->WriteFrame(m_usbBuffer[0], bytes)) ++m_droppedFrames;
    }
    StopUSBStreaming();
    if (m_snapMode)
        m_isCapturing = false;  // a single exposure ends by itself
    else
        m_frameRing->Clear();
}

std::unique_ptr<ScopedCameraModel> RegisterTestModel(TestModelIdentity identity, bool abVariant,
                                                     std::shared_ptr<TestModelHooks> hooks) {
    return RegisterTestModelOf<CCameraTest>(std::move(identity), abVariant, std::move(hooks));
}
