/*
 * The operations every model of the family shares, worked on a CCameraBase from the model's
 * ModelTable. Construct fills the camera's fields from the table, then lets stored settings
 * override them and checks the stored clock against the table. OpenCamera, InitHostAndVersions,
 * BeginClose and EndClose work the device object under m_usbLock, and StartCapture and StopCapture
 * drive the CCaptureWorker. Stopping and closing always clear m_isCapturing and join the worker
 * before the device can go. The setters clamp their values, store them in the camera and write
 * registers under the settings lock. A region is taken only when the worker's buffers fit its
 * frame and its marks can be repaired.
 */
#include "models/family/CFamilyOperations.h"

#include <algorithm>
#include <new>

#include "platform/clock.h"
#include "platform/usb/device.h"
#include "platform/usb/driver_groups.h"

namespace {

constexpr unsigned char kSensorTemperature = 0xB3;

}  // namespace

// The worker keeps references to m_values and to the table's format and worker policy, so the
// table must outlive this object.
CFamilyOperations::CFamilyOperations(CCameraBase& camera, family::WorkerSteps& steps,
                                     const family::ModelTable& table)
    : m_camera(camera),
      m_table(table),
      m_values(table.minLineLength, table.bandwidthScale),
      m_worker(camera, steps, m_values, *table.format, *table.worker) {}

// The driver group comes from the first listed product, when the platform knows one for it;
// otherwise m_driverGuid keeps the value it had.
void CFamilyOperations::CreateDevice() {
    CCameraBase& cam = m_camera;
    if (!m_table.products.empty())
        if (auto group = platform::usb::GroupOf(platform::usb::kCameraVendorId,
                                                m_table.products.front().productId))
            cam.m_driverGuid = *group;
    // Only bad_alloc is caught. It leaves m_usbDevice null, so OpenCamera later returns false, and
    // so does BeginClose.
    try {
        cam.m_usbDevice = std::make_unique<platform::usb::Device>(cam.m_driverGuid);
    } catch (const std::bad_alloc&) {
        cam.m_usbDevice.reset();
    }
}

// The table's fixed description and defaults are copied into the camera; the defaults stay the
// current settings until LoadSetting in Construct replaces them.
void CFamilyOperations::ApplyTable() {
    CCameraBase& cam = m_camera;
    const family::ModelTable& t = m_table;
    cam.m_modelName = t.modelName;
    cam.m_pixelSizeUm = t.pixelSizeUm;
    cam.m_isColor = t.color;
    cam.m_bayerPattern = t.bayer;
    cam.m_isUSB3Camera = t.usb3Camera;
    // Unused entries are zeroed and only as many bins as the array holds are copied, so a table
    // with more bins than slots loses the extra ones.
    std::fill(std::begin(cam.m_supportedBins), std::end(cam.m_supportedBins), 0);
    std::copy_n(t.bins.begin(), std::min(t.bins.size(), std::size(cam.m_supportedBins)),
                cam.m_supportedBins);
    cam.m_supportsRaw8 = t.imageTypes.raw8;
    cam.m_supportsRgb24 = t.imageTypes.rgb24;
    cam.m_supportsY8 = t.imageTypes.y8;
    cam.m_supportsRaw16 = t.imageTypes.raw16;
    cam.m_hasGain = t.has.gain;
    cam.m_hasExposure = t.has.exposure;
    cam.m_hasGamma = t.has.gamma;
    cam.m_hasBrightness = t.has.brightness;
    cam.m_hasBandwidth = t.has.bandwidth;
    cam.m_hasWbRed = t.has.wbRed;
    cam.m_hasWbBlue = t.has.wbBlue;
    cam.m_hasOverclock = t.has.overclock;
    cam.m_hasTemperature = t.has.temperature;
    cam.m_hasHardwareBin = t.has.hardwareBin;
    cam.m_hasHighSpeedMode = t.has.highSpeedMode;
    cam.m_hasAutoBandwidth = t.has.autoBandwidth;
    cam.m_gainDefault = t.gain.defaultValue, cam.m_gainMax = t.gain.max, cam.m_gainMin = t.gain.min;
    cam.m_expDefault = t.exposure.defaultValue, cam.m_expMax = t.exposure.max;
    cam.m_expMin = t.exposure.min;
    cam.m_gammaDefault = t.gamma.defaultValue, cam.m_gammaMax = t.gamma.max;
    cam.m_gammaMin = t.gamma.min;
    cam.m_wbRedDefault = t.whiteBalance.redDefault,
    cam.m_wbBlueDefault = t.whiteBalance.blueDefault;
    cam.m_wbMax = t.whiteBalance.max, cam.m_wbMin = t.whiteBalance.min;
    cam.m_brightnessDefault = t.brightness.defaultValue, cam.m_brightnessMax = t.brightness.max;
    cam.m_brightnessMin = t.brightness.min;
    cam.m_bandwidthMin = t.bandwidthMin, cam.m_bandwidthMax = t.bandwidthMax;
    cam.m_fpsMin = t.fpsMin, cam.m_fpsMax = t.fpsMax, cam.m_maxExposureUs = t.maxExposureUs;

    cam.m_exposureUs = static_cast<std::uint64_t>(t.exposure.defaultValue);
    cam.m_gain = t.gain.defaultValue;
    cam.m_gamma = t.gamma.defaultValue;
    cam.m_brightness = t.brightness.defaultValue;
    cam.m_wbRed = t.whiteBalance.redDefault;
    cam.m_wbBlue = t.whiteBalance.blueDefault;
    cam.m_bandwidthPerc = t.bandwidthPerc;
    cam.m_bandwidthUSB3 = t.bandwidthUSB3;
    cam.m_autoBandwidth = t.autoBandwidth;
    cam.m_fclk = t.fclk;
    cam.m_lineLength = static_cast<std::uint16_t>(t.lineLength);
    cam.m_hardwareBin = t.hardwareBin;
    cam.m_highSpeedMode = t.highSpeedMode;
    cam.m_droppedFrames = 0;
    cam.m_isOpen = false;
    cam.m_autoMaxGain = t.autoMaxGain;
    // The stored limit is only ever lowered to the table's cap: a stored 60 with a cap of 30
    // becomes 30, while a stored 10 stays 10.
    cam.m_autoMaxExpSec = std::min(cam.m_autoMaxExpSec.load(), t.autoMaxExpSecCap);
}

// The order is device, then table, then stored settings, then checks of what was loaded.
void CFamilyOperations::Construct(bool cooled) {
    CCameraBase& cam = m_camera;
    CreateDevice();
    ApplyTable();
    cam.LoadSetting(m_table.settingsKey);
    // A stored clock that is not in the table's list falls back to the table's default clock.
    if (std::find(m_table.clocks.begin(), m_table.clocks.end(), cam.m_fclk.load()) ==
        m_table.clocks.end())
        cam.m_fclk = m_table.fclk;
    // SetRGBBalance clamps the loaded balance to the table's limits before storing it again.
    if (m_table.color) SetRGBBalance(cam.m_wbRed, cam.m_wbBlue, cam.m_autoWB);
    cam.m_controlCount = 0;
    // Controls beyond the list's capacity are dropped; m_controlCount counts only those copied.
    for (Duvix_CONTROL_TYPE type : m_table.controls)
        if (cam.m_controlCount < static_cast<int>(std::size(cam.m_controlList)))
            cam.m_controlList[cam.m_controlCount++] = type;
    cam.m_isCooled = cooled;
}

// Settings are saved only for a running video capture on an open camera. The flag is then cleared
// so that Join can end the worker.
void CFamilyOperations::EndCapture() {
    CCameraBase& cam = m_camera;
    if (cam.m_isCapturing && cam.m_isOpen && !cam.m_snapMode) cam.SaveSetting(m_table.settingsKey);
    cam.m_isCapturing = false;
    m_worker.Join();
}

// This takes m_usbLock so it cannot meet a worker that is replacing the device object while
// reconnecting.
void CFamilyOperations::ReleaseDevice() {
    std::lock_guard lock(m_camera.m_usbLock);
    m_camera.m_usbDevice.reset();
}

// An open camera returns true at once and keeps its earlier ordinal.
bool CFamilyOperations::OpenCamera(int openOrdinal) {
    CCameraBase& cam = m_camera;
    if (cam.m_isOpen) return true;
    std::lock_guard lock(cam.m_usbLock);
    if (cam.m_usbDevice == nullptr) return false;
    // A reconnection opens the same device again with it.
    cam.m_openOrdinal = openOrdinal;
    const int count = cam.m_usbDevice->DeviceCount();
    int matches = 0;
    // Each device index is opened in turn. The ordinal counts matching devices from 1, so ordinal
    // 2 opens the second matching camera, and an ordinal of 0 or less never matches.
    for (int i = 0; i < count; ++i) {
        cam.m_usbDevice->Open(i);
        if (cam.m_usbDevice->VendorId() != platform::usb::kCameraVendorId) continue;
        const std::uint16_t productId = cam.m_usbDevice->ProductId();
        const auto product =
            std::find_if(m_table.products.begin(), m_table.products.end(),
                         [&](const family::ProductName& p) { return p.productId == productId; });
        // A product id of 0 is skipped even if the table lists it.
        if (productId == 0 || product == m_table.products.end()) continue;
        if (++matches != openOrdinal) continue;
        // A product with its own name overrides the table's model name.
        if (product->name != nullptr) cam.m_modelName = product->name;
        cam.m_isOpen = true;
        return true;
    }
    cam.m_isOpen = false;
    return false;
}

// A USB3 host switches the bandwidth percent to the stored USB3 value. High-speed correction is
// turned off when its table cannot be loaded.
void CFamilyOperations::InitHostAndVersions(bool withFpga) {
    CCameraBase& cam = m_camera;
    cam.m_isUSB3Host = cam.IsUSB3Host();
    if (cam.m_isUSB3Host) cam.m_bandwidthPerc = cam.m_bandwidthUSB3.load();
    cam.m_hpcEnabled = true;
    if (!cam.LoadHPCTable()) cam.m_hpcEnabled = false;
    cam.GetFirmwareVer(&cam.m_firmwareVersion);
    if (withFpga) cam.GetFPGAVer(&cam.m_fpgaVersion, cam.m_fpgaSubVersion);
}

// Without a device object this returns false and stops nothing.
bool CFamilyOperations::BeginClose() {
    CCameraBase& cam = m_camera;
    {
        // A worker that reconnects its camera replaces the device object under the lock.
        std::lock_guard lock(cam.m_usbLock);
        if (cam.m_usbDevice == nullptr) return false;
    }
    // A single exposure saves its settings here, because StopCapture saves only for video.
    if (cam.m_snapMode) cam.SaveSetting(m_table.settingsKey);
    cam.StopCapture();
    // Whatever StopCapture found, the worker is gone before its device is.
    cam.m_isCapturing = false;
    m_worker.Join();
    return true;
}

// With closeKeepsDevice the device object is neither closed nor released; only m_isOpen is
// cleared.
void CFamilyOperations::EndClose() {
    CCameraBase& cam = m_camera;
    std::lock_guard lock(cam.m_usbLock);
    if (!m_table.closeKeepsDevice) {
        if (cam.m_isOpen) cam.m_usbDevice->Close();
        cam.m_usbDevice.reset();
    }
    cam.m_isOpen = false;
}

// A capture that is already running returns true and keeps its mode, so a snap request does not
// turn a video capture into a single exposure.
bool CFamilyOperations::StartCapture(bool snap) {
    CCameraBase& cam = m_camera;
    if (!cam.m_isOpen) return false;
    if (cam.m_isCapturing) return true;
    // Hardware binning switched since the region was set may have left a frame that makes no
    // transfer or cannot be repaired: such a capture would never deliver a frame.
    if (!FrameDeliverable(DeliveredCols(), DeliveredRows(), cam.m_output16Bits)) return false;
    // A single exposure that ended by itself may still be draining its endpoint.
    m_worker.Join();
    // The status is set before the worker starts. When the start fails, a single exposure gets
    // status 3 and a video capture keeps 1.
    cam.m_expStatus = 1;
    cam.m_snapMode = snap;
    cam.m_isCapturing = true;
    if (m_worker.Start()) return true;
    cam.m_isCapturing = false;
    if (snap) cam.m_expStatus = 3;
    return false;
}

// Even when no capture runs, Join still reaps a worker that ended by itself.
bool CFamilyOperations::StopCapture() {
    CCameraBase& cam = m_camera;
    if (!cam.m_isCapturing) {
        m_worker.Join();
        return true;
    }
    if (!cam.m_isOpen) {
        // A worker whose device could not be reconnected has ended and left the flag set.
        cam.m_isCapturing = false;
        m_worker.Join();
        return false;
    }
    if (!cam.m_snapMode) cam.SaveSetting(m_table.settingsKey);
    cam.m_isCapturing = false;
    m_worker.Join();
    return true;
}

// The percent is clamped to the table's range. Switching automatic bandwidth on from off starts at
// autoStart instead, and autoStart itself is not clamped. For example, 150 with a maximum of 100
// stores 100, unless auto has just been switched on.
void CFamilyOperations::StoreBandwidth(int percent, bool autoBandwidth, int autoStart) {
    CCameraBase& cam = m_camera;
    percent = std::clamp(percent, m_table.bandwidthMin, m_table.bandwidthMax);
    cam.m_bandwidthPerc = autoBandwidth && !cam.m_autoBandwidth ? autoStart : percent;
    cam.m_autoBandwidth = autoBandwidth;
}

// The auto flag is stored even when the value is clamped. The clamped exposure is returned so the
// model can write its registers from it.
std::uint64_t CFamilyOperations::StoreExposure(std::uint64_t exposureUs, bool autoExp) {
    CCameraBase& cam = m_camera;
    cam.m_autoExp = autoExp;
    const std::uint64_t exposure =
        std::clamp(exposureUs, static_cast<std::uint64_t>(m_table.exposure.min),
                   static_cast<std::uint64_t>(m_table.exposure.max));
    cam.m_exposureUs = exposure;
    return exposure;
}

// The inputs come from the delivered frame's rows and columns, not the stored width and height, so
// hardware binning is taken into account.
family::LineLengthInput CFamilyOperations::LineLengthInputs() {
    const CCameraBase& cam = m_camera;
    return {cam.m_bandwidthPerc,   m_values.bandwidthScale, cam.m_output16Bits,
            DeliveredRows(),       DeliveredCols(),         cam.m_fclk,
            m_values.minLineLength};
}

// Nothing changes while automatic bandwidth is off.
void CFamilyOperations::RestartAutoBandwidth(int start) {
    if (m_camera.m_autoBandwidth) m_camera.m_bandwidthPerc = start;
}

void CFamilyOperations::TakeHostBandwidthScale() {
    m_values.bandwidthScale =
        m_camera.m_isUSB3Host ? m_table.bandwidthScaleUsb3 : m_table.bandwidthScaleUsb2;
}

// The checks run in order and nothing is stored when any one fails.
bool CFamilyOperations::StoreRegion(int width, int height, int bin, IMAGE_TYPE type) {
    CCameraBase& cam = m_camera;
    if (width < 1 || height < 1 || bin < 1) return false;
    // The products are widened to 64 bits so a large width times bin cannot overflow an int.
    if (std::int64_t{width} * bin > m_table.maxWidth ||
        std::int64_t{height} * bin > m_table.maxHeight)
        return false;
    const family::RegionRule& rule = m_table.region;
    // Stored as the output they stand for, not as they are: GetImage has no output of type 2
    // or 3, and would report a frame without writing the caller's buffer.
    if (rule.takesTypes2And3 && (type == 2 || type == 3))
        type = type == 3 ? IMAGE_16BIT : IMAGE_8BIT;
    if (type != IMAGE_8BIT && type != IMAGE_RGB24 && type != IMAGE_16BIT) return false;
    if (width % rule.widthStep != 0 || height % rule.heightStep != 0) return false;
    // For example, a pixelBlock of 4 accepts 10 by 10 at bin 1 (100 pixels) and refuses 5 by 5 at
    // bin 1 (25).
    if (rule.pixelBlock > 0 && std::int64_t{width} * height * bin * bin % rule.pixelBlock != 0)
        return false;
    auto lock = LockSettings();
    // The marks that GetImage repairs take pixels from rows away: a frame without those pixels
    // would be delivered with its marks as picture.
    const bool sensorBins = SensorBinsAt(bin);
    // When the sensor bins, the delivered frame is width by height; otherwise it is bin times
    // each.
    if (!FrameDeliverable(sensorBins ? width : bin * width, sensorBins ? height : bin * height,
                          type == IMAGE_16BIT))
        return false;
    cam.m_bin = bin;
    cam.m_height = height;
    cam.m_width = width;
    cam.m_imageType = type;
    // The region is centred: a maxWidth of 1920 with width 640 and bin 2 gives (1920 - 1280) / 2 =
    // 320.
    cam.m_startX = (m_table.maxWidth - width * bin) / 2;
    cam.m_startY = (m_table.maxHeight - height * bin) / 2;
    return true;
}

// Row bytes double at 16 bits, so 1280 columns make 1280 bytes at 8 bits and 2560 at 16. The frame
// must fit the worker's transfer layout and keep its marks repairable.
bool CFamilyOperations::FrameDeliverable(std::int64_t cols, std::int64_t rows,
                                         bool sixteenBit) const {
    const std::int64_t rowBytes = cols * (sixteenBit ? 2 : 1);
    return m_worker.FrameFits(rowBytes * rows) &&
           family::MarksRepairable(rowBytes, rows, MarkRowDistance(sixteenBit), *m_table.format);
}

// A sensorBin of 0 lets the sensor bin at any bin; otherwise it bins only at that one value.
bool CFamilyOperations::SensorBinsAt(int bin) const {
    return m_camera.m_hardwareBin && (m_table.sensorBin == 0 || bin == m_table.sensorBin);
}

// The distance is halved only for 16-bit output when the marks are counted in 8-bit rows: 8
// becomes 4.
int CFamilyOperations::MarkRowDistance(bool sixteenBit) const {
    const family::ImagePath& image = m_table.image;
    return sixteenBit && image.marksByEightBitRows ? image.markRowDistance / 2
                                                   : image.markRowDistance;
}

bool CFamilyOperations::HardwareBinned() const {
    return SensorBinsAt(m_camera.m_bin);
}

int CFamilyOperations::DeliveredRows() const {
    return HardwareBinned() ? m_camera.m_height.load() : m_camera.m_bin * m_camera.m_height;
}

int CFamilyOperations::DeliveredCols() const {
    return HardwareBinned() ? m_camera.m_width.load() : m_camera.m_bin * m_camera.m_width;
}

// Unlike SensorBinsAt, a sensorBin of 0 here means bin 2 only.
bool CFamilyOperations::SensorBinning() const {
    return m_camera.m_hardwareBin &&
           m_camera.m_bin == (m_table.sensorBin == 0 ? 2 : m_table.sensorBin);
}

std::int64_t CFamilyOperations::DeliveredFrameBytes() const {
    const std::int64_t pixels = std::int64_t{DeliveredRows()} * DeliveredCols();
    return (m_camera.m_output16Bits ? 2 : 1) * pixels;
}

// The bytes go low byte first at reg, reg + 1 and so on. The result is that of the last write, so
// bytes of 0 returns false.
bool CFamilyOperations::WriteSensorBytes(std::uint16_t reg, std::uint32_t value, int bytes) {
    bool ok = false;
    for (int i = 0; i < bytes; ++i)
        ok = m_camera.WriteCameraRegisterByte(static_cast<std::uint16_t>(reg + i),
                                              static_cast<unsigned char>(value >> (8 * i)));
    return ok;
}

// Each byte is masked to 8 bits and written to its own FPGA register, from reg upward.
bool CFamilyOperations::WriteFpgaBytes(std::uint16_t reg, std::uint32_t value, int bytes) {
    bool ok = false;
    for (int i = 0; i < bytes; ++i)
        ok = m_camera.WriteFPGAREG(static_cast<std::uint16_t>(reg + i),
                                   static_cast<unsigned short>((value >> (8 * i)) & 0xFF));
    return ok;
}

// A kSleepRow row sleeps for its value on the process's clock instead of writing. The result is
// that of the last write, so a table of only sleep rows returns false.
bool CFamilyOperations::WriteRows(std::span<const family::RegRow> rows) {
    bool ok = false;
    for (const family::RegRow& row : rows) {
        if (row.reg == family::kSleepRow)
            platform::clock::Sleep(row.value);
        else if (row.file == family::RegFile::Fpga)
            ok = m_camera.WriteFPGAREG(row.reg, row.value);
        else if (row.file == family::RegFile::Sensor16)
            ok = m_camera.WriteCameraRegister(row.reg, row.value);
        else
            ok = m_camera.WriteCameraRegisterByte(row.reg, static_cast<unsigned char>(row.value));
    }
    return ok;
}

// x is rounded down to a multiple of 4 and y to a multiple of 2, then pulled back so the region
// fits. For example, with maxHeight 1080 and a region of 1080 rows, y 10 stays 10 after rounding
// and is then pulled back to 0. The dark and high-speed maps are cut again to the new region.
void CFamilyOperations::StoreStartPos(int& x, int& y) {
    CCameraBase& cam = m_camera;
    const int regionWidth = cam.m_bin * cam.m_width;
    const int regionHeight = cam.m_bin * cam.m_height;
    x = std::max(0, x) & ~3;
    y = std::max(0, y) & ~1;
    if (regionHeight + y > m_table.maxHeight) y = m_table.maxHeight - regionHeight;
    if (regionWidth + x > m_table.maxWidth) x = m_table.maxWidth - regionWidth;
    cam.m_startX = x;
    cam.m_startY = y;
    if (cam.m_darkSubtract) cam.AdjustDarkBuff(cam.m_darkFull, cam.m_darkRoi);
    if (cam.m_hpcEnabled) cam.AdjustHPCTable(cam.m_hpcMapFull, cam.m_hpcMapRoi);
}

bool CFamilyOperations::SetStartPos(int x, int y) {
    auto lock = LockSettings();
    // StoreStartPos adjusts x and y through their references, so the registers get the rounded,
    // fitted position.
    StoreStartPos(x, y);
    UnderRegisterHold([&] {
        WriteSensorBytes(m_table.registers.startX, static_cast<std::uint32_t>(x), 2);
        WriteSensorBytes(m_table.registers.startY, static_cast<std::uint32_t>(y), 2);
    });
    return true;
}

// The gain is clamped between 0 and the table's max, and the auto flag is stored as given.
bool CFamilyOperations::SetGain(int gain, bool autoGain) {
    CCameraBase& cam = m_camera;
    auto lock = LockSettings();
    gain = std::clamp(gain, 0, m_table.gain.max);
    cam.m_autoGain = autoGain;
    cam.m_gain = gain;
    UnderRegisterHold(
        [&] { WriteSensorBytes(m_table.registers.gain, static_cast<std::uint32_t>(gain), 2); });
    return true;
}

// The value is stored unclamped. Its high byte goes to the register after the low one, written
// first, and the result is that of the low byte's write.
bool CFamilyOperations::SetBrightness(int value) {
    CCameraBase& cam = m_camera;
    auto lock = LockSettings();
    cam.m_brightness = value;
    const std::uint16_t low = m_table.registers.brightness;
    cam.WriteCameraRegisterByte(static_cast<std::uint16_t>(low + 1),
                                static_cast<unsigned char>(value >> 8));
    return cam.WriteCameraRegisterByte(low, static_cast<unsigned char>(value & 0xFF));
}

// Mono tables return before storing anything. Percent becomes 256ths: 100 writes 256 and 150
// writes 384.
void CFamilyOperations::SetRGBBalance(int red, int blue, bool autoWB) {
    if (!m_table.color) return;
    CCameraBase& cam = m_camera;
    auto lock = LockSettings();
    cam.m_autoWB = autoWB;
    const family::WhiteBalanceLimits& limits = m_table.whiteBalance;
    red = std::clamp(red, limits.min, limits.max);
    blue = std::clamp(blue, limits.min, limits.max);
    cam.m_wbRed = red;
    cam.m_wbBlue = blue;
    cam.WriteFPGAREG(m_table.registers.fpgaWbRed, static_cast<unsigned short>(red * 256 / 100));
    cam.WriteFPGAREG(m_table.registers.fpgaWbBlue, static_cast<unsigned short>(blue * 256 / 100));
}

// The flag is always stored. Only a bin the sensor does itself changes the delivered frame, so
// only then is the capture stopped, the resolution and start position applied again, and a running
// capture restarted as video.
bool CFamilyOperations::SetHardwareBin(bool on) {
    CCameraBase& cam = m_camera;
    {
        auto lock = LockSettings();
        cam.m_hardwareBin = on;
        // Only a bin the sensor can do itself changes the delivered frame.
        if (cam.m_bin == 1 || (m_table.sensorBin != 0 && cam.m_bin != m_table.sensorBin))
            return true;
    }
    // Not under the settings lock: stopping joins the worker, which may be waiting for it.
    const bool wasCapturing = cam.m_isCapturing;
    cam.StopCapture();
    // The start position is read before SetResolution recentres it, then restored.
    const int x = cam.m_startX;
    const int y = cam.m_startY;
    cam.SetResolution(cam.m_width, cam.m_height, cam.m_bin, cam.m_imageType);
    cam.SetStartPos(x, y);
    if (wasCapturing) cam.StartCapture(false);
    return true;
}

bool CFamilyOperations::GetFPSPerc(int* percent, bool* autoBandwidth) const {
    *percent = m_camera.m_bandwidthPerc;
    *autoBandwidth = m_camera.m_autoBandwidth;
    return true;
}

// On a failed read, or a raw reading of 0, the last stored temperature is returned.
float CFamilyOperations::GetSensorTemp() {
    CCameraBase& cam = m_camera;
    unsigned char reply[2] = {};
    if (cam.m_isOpen && cam.SendCMD(kSensorTemperature, 0, 0, true, reply, 2)) {
        // 12 bits, two's complement, in sixteenths of a degree.
        const int raw = reply[1] * 16 + (reply[0] >> 4);
        if (raw != 0)
            cam.m_sensorTemp = raw < 2048 ? static_cast<float>(raw) / 16.0f
                                          : -static_cast<float>(4096 - raw) / 16.0f;
    }
    return cam.m_sensorTemp;
}
