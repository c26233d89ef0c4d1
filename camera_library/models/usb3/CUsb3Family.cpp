/*
 * Implements the family operations on the camera object it holds. The device is made once and
 * opened by scanning attached devices for the model's product ids. Capture starts and stops
 * through the worker, and every stop and close path joins the worker before the device goes.
 * Setters clamp their input under the settings lock, store it in the camera's fields and write
 * sensor or FPGA registers, with sensor writes grouped between the hold register's 1 and 0.
 */
#include "models/usb3/CUsb3Family.h"

#include <algorithm>
#include <new>

#include "platform/usb/device.h"
#include "platform/usb/driver_groups.h"

namespace {

constexpr unsigned char kSensorTemperature = 0xB3;

}  // namespace

CUsb3Family::CUsb3Family(CCameraBase& camera, usb3::SensorSteps& steps,
                         const usb3::ModelTable& table, int minLineLength, int bandwidthScale)
    : m_camera(camera),
      m_table(table),
      m_values(minLineLength, bandwidthScale),
      m_worker(camera, steps, m_values) {}

// When the device cannot be allocated, m_usbDevice stays empty, so OpenCamera and CloseCamera
// later return false.
void CUsb3Family::CreateDevice() {
    try {
        m_camera.m_usbDevice = std::make_unique<platform::usb::Device>(m_camera.m_driverGuid);
    } catch (const std::bad_alloc&) {
        m_camera.m_usbDevice.reset();
    }
}

void CUsb3Family::EndCapture() {
    CCameraBase& cam = m_camera;
    // Settings are saved only for a running video capture of an open camera; the flag is cleared
    // before Join because the worker runs until it sees it clear.
    if (cam.m_isCapturing && cam.m_isOpen && !cam.m_snapMode) cam.SaveSetting(m_table.settingsKey);
    cam.m_isCapturing = false;
    m_worker.Join();
}

void CUsb3Family::ReleaseDevice() {
    std::lock_guard lock(m_camera.m_usbLock);
    m_camera.m_usbDevice.reset();
}

bool CUsb3Family::OpenCamera(int openOrdinal) {
    CCameraBase& cam = m_camera;
    if (cam.m_isOpen) return true;
    std::lock_guard lock(cam.m_usbLock);
    if (cam.m_usbDevice == nullptr) return false;
    // A reconnection opens the same device again with it.
    cam.m_openOrdinal = openOrdinal;
    const int count = cam.m_usbDevice->DeviceCount();
    int matches = 0;
    // Matches count from 1 among devices with the camera vendor id and a nonzero product id listed
    // in the table. With ordinal 2 and devices [other vendor, match, match], index 1 counts 1,
    // then index 2 counts 2 and stays opened.
    for (int i = 0; i < count; ++i) {
        cam.m_usbDevice->Open(i);
        if (cam.m_usbDevice->VendorId() != platform::usb::kCameraVendorId) continue;
        const std::uint16_t productId = cam.m_usbDevice->ProductId();
        const auto product =
            std::find_if(m_table.products.begin(), m_table.products.end(),
                         [&](const usb3::ProductName& p) { return p.productId == productId; });
        if (productId == 0 || product == m_table.products.end()) continue;
        if (++matches != openOrdinal) continue;
        if (product->name != nullptr) cam.m_modelName = product->name;
        cam.m_isOpen = true;
        return true;
    }
    cam.m_isOpen = false;
    return false;
}

bool CUsb3Family::CloseCamera() {
    CCameraBase& cam = m_camera;
    if (cam.m_usbDevice == nullptr) return false;
    // In single exposure mode the settings are saved here, since StopCapture saves them only for
    // video.
    if (cam.m_snapMode) cam.SaveSetting(m_table.settingsKey);
    StopCapture();
    // Whatever StopCapture found, the worker is gone before its device is.
    cam.m_isCapturing = false;
    m_worker.Join();
    std::lock_guard lock(cam.m_usbLock);
    // The device lock is taken only after the join, and the device is closed only if an open had
    // succeeded.
    if (cam.m_isOpen) cam.m_usbDevice->Close();
    cam.m_usbDevice.reset();
    cam.m_isOpen = false;
    return true;
}

bool CUsb3Family::StartCapture(bool snap) {
    CCameraBase& cam = m_camera;
    if (!cam.m_isOpen) return false;
    if (cam.m_isCapturing) return true;
    // A single exposure that ended by itself may still be draining its endpoint.
    m_worker.Join();
    // Exposure status 1 is set before the worker starts; when a single exposure cannot start it
    // becomes 3 and the capture flag is cleared again.
    cam.m_expStatus = 1;
    cam.m_snapMode = snap;
    cam.m_isCapturing = true;
    if (m_worker.Start()) return true;
    cam.m_isCapturing = false;
    if (snap) cam.m_expStatus = 3;
    return false;
}

bool CUsb3Family::StopCapture() {
    CCameraBase& cam = m_camera;
    // Not capturing can still leave the thread of a single exposure that ended by itself, so it is
    // joined anyway.
    if (!cam.m_isCapturing) {
        m_worker.Join();
        return true;
    }
    if (!cam.m_isOpen) return false;
    if (!cam.m_snapMode) cam.SaveSetting(m_table.settingsKey);
    cam.m_isCapturing = false;
    m_worker.Join();
    return true;
}

int CUsb3Family::DeliveredRows() const {
    // Example: bin 2 with height 480 delivers 960 rows under software binning but 480 under
    // hardware binning.
    return m_camera.m_hardwareBin ? m_camera.m_height.load() : m_camera.m_bin * m_camera.m_height;
}

int CUsb3Family::DeliveredCols() const {
    return m_camera.m_hardwareBin ? m_camera.m_width.load() : m_camera.m_bin * m_camera.m_width;
}

bool CUsb3Family::SensorBinning() const {
    return m_camera.m_hardwareBin && m_camera.m_bin == 2;
}

bool CUsb3Family::WriteSensorBytes(std::uint16_t reg, std::uint32_t value, int bytes) {
    bool ok = false;
    // Byte i goes to register reg + i: value 0x1234 in 2 bytes writes 0x34, then 0x12; an earlier
    // failed write is not reported.
    for (int i = 0; i < bytes; ++i)
        ok = m_camera.WriteCameraRegisterByte(static_cast<std::uint16_t>(reg + i),
                                              static_cast<unsigned char>(value >> (8 * i)));
    return ok;
}

void CUsb3Family::SetControlList(std::initializer_list<Duvix_CONTROL_TYPE> controls) {
    CCameraBase& cam = m_camera;
    cam.m_controlCount = 0;
    for (Duvix_CONTROL_TYPE type : controls)
        if (cam.m_controlCount < static_cast<int>(std::size(cam.m_controlList)))
            cam.m_controlList[cam.m_controlCount++] = type;
}

bool CUsb3Family::SetStartPos(int x, int y) {
    CCameraBase& cam = m_camera;
    auto lock = LockSettings();
    const int regionWidth = cam.m_bin * cam.m_width;
    const int regionHeight = cam.m_bin * cam.m_height;
    // x is rounded down to a multiple of 4 and y to an even row, negatives to 0, then pulled back
    // so the region fits: with maxWidth 1936 and a 1280-pixel region, x 702 becomes 700, then 1936
    // - 1280 = 656.
    x = std::max(0, x) & ~3;
    y = std::max(0, y) & ~1;
    if (regionHeight + y > m_table.maxHeight) y = m_table.maxHeight - regionHeight;
    if (regionWidth + x > m_table.maxWidth) x = m_table.maxWidth - regionWidth;
    cam.m_startX = x;
    cam.m_startY = y;
    // The dark buffer and hot-pixel table are adjusted for the new start only when those features
    // are on.
    if (cam.m_darkSubtract) cam.AdjustDarkBuff(cam.m_darkFull, cam.m_darkRoi);
    if (cam.m_hpcEnabled) cam.AdjustHPCTable(cam.m_hpcMapFull, cam.m_hpcMapRoi);
    UnderRegisterHold([&] {
        WriteSensorBytes(m_table.registers.startX, static_cast<std::uint32_t>(x), 2);
        WriteSensorBytes(m_table.registers.startY, static_cast<std::uint32_t>(y), 2);
    });
    return true;
}

bool CUsb3Family::SetGain(int gain, bool autoGain) {
    CCameraBase& cam = m_camera;
    auto lock = LockSettings();
    // Gain outside 0 .. gainMax is clamped before it is stored, so the field matches what the
    // register receives.
    gain = std::clamp(gain, 0, m_table.gainMax);
    cam.m_autoGain = autoGain;
    cam.m_gain = gain;
    UnderRegisterHold(
        [&] { WriteSensorBytes(m_table.registers.gain, static_cast<std::uint32_t>(gain), 2); });
    return true;
}

bool CUsb3Family::SetBrightness(int value) {
    CCameraBase& cam = m_camera;
    auto lock = LockSettings();
    cam.m_brightness = value;
    const std::uint16_t low = m_table.registers.brightness;
    // The high byte goes to the register after the low one and is written first; only the low
    // write's result is returned.
    cam.WriteCameraRegisterByte(static_cast<std::uint16_t>(low + 1),
                                static_cast<unsigned char>(value >> 8));
    return cam.WriteCameraRegisterByte(low, static_cast<unsigned char>(value & 0xFF));
}

void CUsb3Family::SetRGBBalance(int red, int blue, bool autoWB) {
    CCameraBase& cam = m_camera;
    auto lock = LockSettings();
    cam.m_autoWB = autoWB;
    red = std::clamp(red, 1, 99);
    blue = std::clamp(blue, 1, 99);
    cam.m_wbRed = red;
    cam.m_wbBlue = blue;
    // Balances are clamped to 1 .. 99 and scaled by 256 / 100: 50 gives 50 x 256 / 100 = 128.
    cam.WriteFPGAREG(m_table.registers.fpgaWbRed, static_cast<unsigned short>(red * 256 / 100));
    cam.WriteFPGAREG(m_table.registers.fpgaWbBlue, static_cast<unsigned short>(blue * 256 / 100));
}

bool CUsb3Family::SetHardwareBin(bool on) {
    CCameraBase& cam = m_camera;
    {
        auto lock = LockSettings();
        cam.m_hardwareBin = on;
        // With bin 1 the delivered frame is the same either way, so only the flag changes.
        if (cam.m_bin == 1) return true;
    }
    // Not under the settings lock: stopping joins the worker, which may be waiting for it.
    const bool wasCapturing = cam.m_isCapturing;
    cam.StopCapture();
    // The start position is saved before SetResolution and written back after it; a capture that
    // was running restarts in video mode.
    const int x = cam.m_startX;
    const int y = cam.m_startY;
    cam.SetResolution(cam.m_width, cam.m_height, cam.m_bin, cam.m_imageType);
    cam.SetStartPos(x, y);
    if (wasCapturing) cam.StartCapture(false);
    return true;
}

bool CUsb3Family::GetFPSPerc(int* percent, bool* autoBandwidth) const {
    *percent = m_camera.m_bandwidthPerc;
    *autoBandwidth = m_camera.m_autoBandwidth;
    return true;
}

float CUsb3Family::GetSensorTemp() {
    CCameraBase& cam = m_camera;
    unsigned char reply[2] = {};
    if (cam.m_isOpen && cam.SendCMD(kSensorTemperature, 0, 0, true, reply, 2)) {
        // 12 bits, two's complement, in sixteenths of a degree.
        const int raw = reply[1] * 16 + (reply[0] >> 4);
        // A zero reading keeps the last temperature: raw 400 gives 25.0 degrees, raw 4032 gives
        // -(4096 - 4032) / 16 = -4.0.
        if (raw != 0)
            cam.m_sensorTemp = raw < 2048 ? static_cast<float>(raw) / 16.0f
                                          : -static_cast<float>(4096 - raw) / 16.0f;
    }
    return cam.m_sensorTemp;
}
