// The vendor-request transport of every camera: sensor and FPGA registers, streaming, the
// transfer count, the sensor clock, versions, the host port, resets and reconnection.
#include <cstring>
#include <mutex>

#include "core/CCameraBase.h"
#include "platform/clock.h"

namespace {

using platform::usb::Direction;

// Vendor request codes, each sent as the request field of a control transfer by the methods below.
constexpr unsigned char kWriteSensorRegister = 0xA6;
constexpr unsigned char kReadSensorRegister = 0xA7;
constexpr unsigned char kStartStreaming = 0xA9;
constexpr unsigned char kStopStreaming = 0xAA;
constexpr unsigned char kFirmwareVersion = 0xAD;
constexpr unsigned char kStopSensorClock = 0xAE;
constexpr unsigned char kStartSensorClock = 0xAF;
constexpr unsigned char kUsb3Host = 0xB4;
constexpr unsigned char kTransferCount = 0xB5;
constexpr unsigned char kWriteSensorByte = 0xB6;
constexpr unsigned char kReadSensorByte = 0xB7;
constexpr unsigned char kReadFpgaRegister = 0xBC;
constexpr unsigned char kWriteFpgaRegister = 0xBD;
constexpr unsigned char kGpif32 = 0xBE;

// The same timeout applies to every control request, in and out.
constexpr int kControlTimeoutMs = 500;
// The controller counts a frame's bulk data in units of this many bytes.
constexpr std::int64_t kTransferUnit = 49152;

}  // namespace

// Every request is refused unless the camera is open, the length fits the platform's control-data
// limit and a buffer is given whenever the length is nonzero. The first open test skips the lock
// for a closed camera. The result is the platform transfer's result; the transferred count is not
// checked.
bool CCameraBase::ControlTransfer(Direction direction, unsigned char request, unsigned short value,
                                  unsigned short index, unsigned char* data, std::size_t length) {
    if (!m_isOpen) return false;
    if (length > platform::usb::kMaxControlData || (data == nullptr && length > 0)) return false;
    std::lock_guard lock(m_usbLock);
    // Tested again under the lock: a reconnection may have swapped the device meanwhile.
    if (!m_isOpen || m_usbDevice == nullptr) return false;
    // Incoming buffers are cleared first, so a caller that reads the reply after a failed transfer
    // sees zeros, not stale bytes.
    if (direction == Direction::In && length > 0) std::memset(data, 0, length);
    const platform::usb::VendorRequest vendorRequest{direction, request, value, index,
                                                     kControlTimeoutMs};
    std::size_t transferred = length;
    return m_usbDevice->VendorTransfer(vendorRequest, data, transferred);
}

bool CCameraBase::SendCMD(unsigned char request) {
    return ControlTransfer(Direction::Out, request, 0, 0, nullptr, 0);
}

// A negative length is refused here, before it is cast to an unsigned size.
bool CCameraBase::SendCMD(unsigned char request, unsigned short value, unsigned short index,
                          bool in, unsigned char* data, int length) {
    if (length < 0) return false;
    return ControlTransfer(in ? Direction::In : Direction::Out, request, value, index, data,
                           static_cast<std::size_t>(length));
}

bool CCameraBase::WriteCameraRegister(unsigned short reg, unsigned short value) {
    // Sensor register traffic is refused while StopSensorCLK has marked the sensor clock stopped.
    if (m_sensorClockStopped) return false;
    // The register number travels in the value field and the data in the index field; the byte
    // variant uses the same layout.
    return ControlTransfer(Direction::Out, kWriteSensorRegister, reg, value, nullptr, 0);
}

bool CCameraBase::ReadCameraRegister(unsigned short reg, unsigned short* value) {
    if (m_sensorClockStopped) return false;
    unsigned char reply[2] = {};
    const bool ok = ControlTransfer(Direction::In, kReadSensorRegister, reg, 0, reply, 2);
    *value = static_cast<unsigned short>(reply[0] << 8 | reply[1]);
    return ok;
}

bool CCameraBase::WriteCameraRegisterByte(unsigned short reg, unsigned char value) {
    if (m_sensorClockStopped) return false;
    return ControlTransfer(Direction::Out, kWriteSensorByte, reg, value, nullptr, 0);
}

bool CCameraBase::ReadCameraRegisterByte(unsigned short reg, unsigned char* value) {
    if (m_sensorClockStopped) return false;
    unsigned char reply = 0;
    const bool ok = ControlTransfer(Direction::In, kReadSensorByte, reg, 0, &reply, 1);
    *value = reply;
    return ok;
}

// Only forwards to the byte variant, so it is refused while the sensor clock is stopped too.
bool CCameraBase::WriteSONYREG(unsigned short reg, unsigned char value) {
    return WriteCameraRegisterByte(reg, value);
}

bool CCameraBase::ReadSONYREG(unsigned short reg, unsigned char* value) {
    return ReadCameraRegisterByte(reg, value);
}

// FPGA registers do not depend on the sensor clock flag.
bool CCameraBase::WriteFPGAREG(unsigned short reg, unsigned short value) {
    return ControlTransfer(Direction::Out, kWriteFpgaRegister, reg, value, nullptr, 0);
}

bool CCameraBase::ReadFPGAREG(unsigned short reg, unsigned char* value) {
    unsigned char reply = 0;
    const bool ok = ControlTransfer(Direction::In, kReadFpgaRegister, reg, 0, &reply, 1);
    *value = reply;
    return ok;
}

bool CCameraBase::EnableGPIF32DQ(bool on) {
    return ControlTransfer(Direction::Out, kGpif32, on ? 1 : 0, 0, nullptr, 0);
}

bool CCameraBase::StartUSBStreaming() {
    return SendCMD(kStartStreaming);
}

bool CCameraBase::StopUSBStreaming() {
    return SendCMD(kStopStreaming);
}

bool CCameraBase::SetTransferCount(std::int64_t bytes) {
    // Bytes are rounded up to whole units: 100000 bytes gives (100000 + 49151) / 49152 = 3 units.
    // Zero or negative gives 0. The high 16 bits of the count go in the value field and the low 16
    // in the index field.
    const std::int64_t units = bytes > 0 ? (bytes + kTransferUnit - 1) / kTransferUnit : 0;
    const auto high = static_cast<unsigned short>(units >> 16 & 0xFFFF);
    const auto low = static_cast<unsigned short>(units & 0xFFFF);
    return ControlTransfer(Direction::Out, kTransferCount, high, low, nullptr, 0);
}

bool CCameraBase::StartSensorCLK() {
    const bool ok = SendCMD(kStartSensorClock);
    // The flag changes only when the device accepted the command.
    if (ok) m_sensorClockStopped = false;
    return ok;
}

bool CCameraBase::StopSensorCLK() {
    const bool ok = SendCMD(kStopSensorClock);
    if (ok) m_sensorClockStopped = true;
    return ok;
}

bool CCameraBase::GetFirmwareVer(unsigned char* version) {
    unsigned char reply[2] = {};
    const bool ok = ControlTransfer(Direction::In, kFirmwareVersion, 0, 0, reply, 2);
    *version = reply[0] == 'V' ? reply[1] : 1;
    return ok;
}

bool CCameraBase::GetFPGAVer(unsigned char* main, unsigned char* sub) {
    unsigned char minor = 0, patch = 0;
    // Only the last read's result is returned; an earlier failed read writes 0 into its output.
    ReadFPGAREG(29, main);
    ReadFPGAREG(30, &minor);
    const bool ok = ReadFPGAREG(31, &patch);
    // Each byte is split into two nibbles: minor 0x21 gives sub[0] = 2 and sub[1] = 1.
    sub[0] = minor >> 4;
    sub[1] = minor & 0x0F;
    sub[2] = patch >> 4;
    sub[3] = patch & 0x0F;
    return ok;
}

// Copies cached values and sends nothing to the device.
void CCameraBase::GetFPGAVerVal(unsigned char* main, unsigned char* sub) const {
    *main = m_fpgaVersion;
    std::memcpy(sub, m_fpgaSubVersion, sizeof m_fpgaSubVersion);
}

bool CCameraBase::IsUSB3Host() {
    unsigned char reply = 0;
    const bool ok = ControlTransfer(Direction::In, kUsb3Host, 0, 0, &reply, 1);
    // True only when the transfer succeeded and the reply byte is exactly 1.
    return ok && reply == 1;
}

// The endpoint argument is ignored; the bulk-in pipe is aborted and then reset.
bool CCameraBase::ResetEndPoint(unsigned char) {
    if (!m_isOpen) return false;
    std::lock_guard lock(m_usbLock);
    if (!m_isOpen || m_usbDevice == nullptr) return false;
    m_usbDevice->BulkIn().Abort();
    m_usbDevice->BulkIn().Reset();
    return true;
}

bool CCameraBase::ResetDevice() {
    if (!m_isOpen) return false;
    std::lock_guard lock(m_usbLock);
    if (!m_isOpen || m_usbDevice == nullptr) return false;
    m_usbDevice->Reset();
    return true;
}

bool CCameraBase::ReConnectCamera() {
    {
        std::lock_guard lock(m_usbLock);
        // With no device object there is nothing to reconnect.
        if (m_usbDevice == nullptr) return false;
        if (m_isOpen) m_usbDevice->Close();
        m_isOpen = false;
        m_usbDevice.reset();
    }
    // The pause runs without the lock; with m_isOpen false, other requests return false at once
    // instead of waiting.
    platform::clock::Sleep(50);
    // The model's open runs under the lock too, so no other thread's request meets the new
    // device object half opened.
    std::unique_lock lock(m_usbLock);
    m_usbDevice = std::make_unique<platform::usb::Device>(m_driverGuid);
    if (OpenCamera(m_openOrdinal)) return true;
    // One retry after a second, with the lock released during the wait.
    lock.unlock();
    platform::clock::Sleep(1000);
    lock.lock();
    return OpenCamera(m_openOrdinal);
}
