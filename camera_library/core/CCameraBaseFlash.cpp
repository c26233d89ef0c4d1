// Controller firmware of the USB2 models (RAM and EEPROM), the SPI flash of the USB3 models
// with the identification page in sector 7, and pulse guiding.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "core/CCameraBase.h"
#include "core/FlashAccess.h"
#include "firmware/ControllerFirmware.h"
#include "platform/clock.h"

namespace {

constexpr unsigned char kRamAccess = 0xA0;
// Request used both for writing the controller's RAM in WriteRam and for the single CPU hold byte
// in HoldCpu.
constexpr unsigned char kEepromPage = 0xA9;
constexpr unsigned char kGuideOn = 0xB0;
constexpr unsigned char kGuideOff = 0xB1;
// RAM address that HoldCpu writes: 1 holds the CPU, 0 releases it.
constexpr unsigned short kCpuControl = 0xE600;
constexpr unsigned short kLoaderHighAddress = 0x0800;
// ReadRecords starts after these bytes, and UpdateFW2RAM refuses images shorter than 8 + 5 = 13
// bytes.
constexpr int kImageHeaderBytes = 8;
constexpr int kEndRecordBytes = 5;
// UpdateFW passes page << 12 as the request value, which equals the page's byte offset: page 2
// gives 0x2000.
constexpr std::size_t kPageBytes = 4096;
// UpdateFW writes and reads back the whole image up to three times, stopping at the first pass
// that matches.
constexpr int kPasses = 3;

// Sector 7 with 65536-byte sectors starts at 7 * 0x10000 = 0x70000; WriteIDToSPI erases that
// sector before writing this address.
constexpr std::uint32_t kIdentificationAddress = 0x70000;
constexpr unsigned int kIdentificationSector = 7;
constexpr std::size_t kIdentificationPageBytes = 256;

// An erase that has not finished by then will not.
constexpr std::uint32_t kEraseLimitMs = 5000;
// Against the 5000 ms limit, this allows roughly 500 busy polls before the erase counts as failed.
constexpr std::uint32_t kErasePollMs = 10;

// Most significant byte first: bytes 0x01 0x20 give 0x0120 = 288.
std::uint16_t Be16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// Read through Be16, the address field of this header equals kCpuControl.
bool IsEndRecord(const unsigned char* p) {
    return p[0] == 0x80 && p[1] == 0x01 && p[2] == 0xE6 && p[3] == 0x00;
}

// The span points into the caller's image, so a Record is only usable while that image lives.
struct Record {
    std::uint16_t address;
    std::span<const unsigned char> data;
};

// The records of a boot image from offset 8 up to the end record, or nothing when a record
// runs past the image (or past the controller's address space) or the end record is missing.
bool ReadRecords(const unsigned char* image, int length, std::vector<Record>& records) {
    records.clear();
    std::size_t at = kImageHeaderBytes;
    const auto size = static_cast<std::size_t>(length);
    // Fewer than 4 bytes left means no end record was found, so the loop falls through to false.
    while (at + 4 <= size) {
        const unsigned char* header = image + at;
        if (IsEndRecord(header)) return true;
        const std::size_t bytes = Be16(header);
        const std::size_t address = Be16(header + 2);
        // A header 00 03 10 00 describes 3 bytes at 0x1000, and the next header then starts 7
        // bytes on. Address 0xFFFE with 4 bytes would pass 0x10000 and is refused.
        if (at + 4 + bytes > size || address + bytes > 0x10000) return false;
        records.push_back({static_cast<std::uint16_t>(address), {header + 4, bytes}});
        at += 4 + bytes;
    }
    return false;
}

}  // namespace

namespace flash_access {

// Out requests never write into their data; the transport takes one pointer for both ways.
bool SendOut(CCameraBase& camera, unsigned char request, unsigned short value, unsigned short index,
             const unsigned char* data, std::size_t length) {
    // The false direction makes this an out transfer, so the const_cast buffer is only read.
    return camera.SendCMD(request, value, index, false, const_cast<unsigned char*>(data),
                          static_cast<int>(length));
}

// Scoped guard: GPIF32DQ is off for the guard's lifetime and is switched back on by the
// destructor, on every return path.
GpifOff::GpifOff(CCameraBase& camera) : m_camera(camera) {
    m_camera.EnableGPIF32DQ(false);
}

GpifOff::~GpifOff() {
    m_camera.EnableGPIF32DQ(true);
}

bool Read(CCameraBase& camera, unsigned char* buffer, std::size_t length, std::uint32_t address) {
    // Returns at the first read that succeeds, after at most kTries attempts.
    for (int attempt = 0; attempt < kTries; ++attempt)
        if (camera.ReadFromSPIFlash(buffer, static_cast<unsigned int>(length), address, kRead))
            return true;
    return false;
}

bool WriteVerified(CCameraBase& camera, const unsigned char* data, std::size_t length,
                   std::uint32_t address) {
    // The copy gives WriteToSPIFlash a writable buffer. A failed write uses up an attempt, and
    // only a read-back equal to the data counts as success.
    std::vector<unsigned char> chunk(data, data + length);
    std::vector<unsigned char> back(length);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (!camera.WriteToSPIFlash(chunk.data(), static_cast<unsigned int>(length), address,
                                    kWrite))
            continue;
        if (camera.ReadFromSPIFlash(back.data(), static_cast<unsigned int>(length), address,
                                    kRead) &&
            back == chunk)
            return true;
    }
    return false;
}

}  // namespace flash_access

namespace {

using flash_access::SendOut;

// Writes into the USB2 controller's RAM in pieces the control endpoint takes.
bool WriteRam(CCameraBase& camera, std::uint32_t address, std::span<const unsigned char> data) {
    bool ok = true;
    // With a limit of M bytes per transfer, 2.5M bytes go out as three pieces at address, address
    // + M and address + 2M.
    for (std::size_t at = 0; at < data.size(); at += platform::usb::kMaxControlData) {
        const std::size_t piece = std::min(platform::usb::kMaxControlData, data.size() - at);
        // SendOut comes before && ok, so every piece is still sent after an earlier one failed,
        // while any failure is remembered.
        ok = SendOut(camera, kRamAccess, static_cast<unsigned short>(address + at), 0,
                     data.data() + at, piece) &&
             ok;
    }
    return ok;
}

bool HoldCpu(CCameraBase& camera, bool hold) {
    const unsigned char value = hold ? 1 : 0;
    return SendOut(camera, kRamAccess, kCpuControl, 0, &value, 1);
}

// Placeholder programs never go into real hardware; the device is read under the lock, as
// a reconnection may swap it.
bool MayLoad(CCameraBase& camera, std::span<const unsigned char> bytes) {
    // The device pointer is read under m_usbLock so it cannot change during the check.
    std::lock_guard lock(camera.m_usbLock);
    return firmware::MayLoadInto(bytes, camera.m_usbDevice.get());
}

}  // namespace

bool CCameraBase::UpdateFW2RAM(const unsigned char* image, int length) {
    if (image == nullptr || length < kImageHeaderBytes + kEndRecordBytes ||
        static_cast<std::size_t>(length) > firmware::kMaxImageBytes)
        return false;
    // The whole image is checked before the CPU is stopped: a broken one changes nothing.
    std::vector<Record> records;
    if (!ReadRecords(image, length, records)) return false;
    // Both checks come before HoldCpu, so a refused image never stops the CPU.
    if (!MayLoad(*this, {image, static_cast<std::size_t>(length)})) return false;
    bool ok = HoldCpu(*this, true);
    // Each record is written even after a failed one; ok keeps the first failure.
    for (const Record& record : records) ok = WriteRam(*this, record.address, record.data) && ok;
    // The CPU is released whether or not the writes succeeded.
    return HoldCpu(*this, false) && ok;
}

bool CCameraBase::UpdateFW(const unsigned char* image, int length) {
    if (!m_isOpen || image == nullptr || length <= 0 ||
        static_cast<std::size_t>(length) > firmware::kMaxImageBytes)
        return false;
    const firmware::EepromLoader loader = firmware::Fx2EepromLoader();
    if (!MayLoad(*this, {image, static_cast<std::size_t>(length)}) ||
        !MayLoad(*this, loader.at0000) || !MayLoad(*this, loader.at0800))
        return false;
    // The loader pieces go into RAM at 0x0000 and 0x0800 before the page requests. The results of
    // these four calls are not checked.
    HoldCpu(*this, true);
    WriteRam(*this, 0x0000, loader.at0000);
    WriteRam(*this, kLoaderHighAddress, loader.at0800);
    HoldCpu(*this, false);

    const auto size = static_cast<std::size_t>(length);
    // Rounds up: 10000 bytes give 3 pages, the last one 10000 - 8192 = 1808 bytes long.
    const std::size_t pages = (size + kPageBytes - 1) / kPageBytes;
    std::vector<unsigned char> back(firmware::kMaxImageBytes);
    bool verified = false;
    for (int pass = 0; pass < kPasses && !verified; ++pass) {
        for (std::size_t page = 0; page < pages; ++page) {
            const std::size_t at = page * kPageBytes;
            SendOut(*this, kEepromPage, static_cast<unsigned short>(page << 12), 0, image + at,
                    std::min(kPageBytes, size - at));
        }
        // Zeroing stops bytes left over from a previous pass from passing the comparison when a
        // read fails.
        std::fill(back.begin(), back.end(), 0);
        for (std::size_t page = 0; page < pages; ++page) {
            const std::size_t at = page * kPageBytes;
            SendCMD(kEepromPage, static_cast<unsigned short>(page << 12), 0, true, back.data() + at,
                    static_cast<int>(std::min(kPageBytes, size - at)));
        }
        verified = std::equal(image, image + size, back.begin());
    }
    // The camera runs the new program at once; it boots it from the EEPROM after a port cycle.
    UpdateFW2RAM(image, length);
    return verified;
}

FX3_FWDWNLOAD_ERROR_CODE CCameraBase::EraseSectorOfSPIFlash(unsigned int sector,
                                                            unsigned char request) {
    // The sector number must fit the 16-bit index field.
    if (sector > 0xFFFF) return FX3_DOWNLOAD_FAILED;
    const auto index = static_cast<unsigned short>(sector);
    // Value 1 starts the erase. The loop below uses value 0 with an in transfer to read one busy
    // byte, and zero means done.
    if (!SendCMD(request, 1, index, false, nullptr, 0)) return FX3_DOWNLOAD_FAILED;
    const std::uint32_t start = platform::clock::TickCount();
    while (true) {
        unsigned char busy = 0;
        if (!SendCMD(request, 0, index, true, &busy, 1)) return FX3_DOWNLOAD_FAILED;
        if (busy == 0) return FX3_DOWNLOAD_OK;
        if (platform::clock::TickCount() - start >= kEraseLimitMs) return FX3_DOWNLOAD_FAILED;
        platform::clock::Sleep(kErasePollMs);
    }
}

bool CCameraBase::WriteToSPIFlash(unsigned char* buffer, unsigned int length, unsigned int address,
                                  unsigned char request) {
    // The index carries address >> 8, so the low 8 bits are dropped: 0x70000 becomes 0x0700.
    // Addresses above 0xFFFFFF and lengths beyond one control transfer are refused.
    if ((address >> 8) > 0xFFFF || length > platform::usb::kMaxControlData) return false;
    return SendCMD(request, 0, static_cast<unsigned short>(address >> 8), false, buffer,
                   static_cast<int>(length));
}

bool CCameraBase::ReadFromSPIFlash(unsigned char* buffer, unsigned int length, unsigned int address,
                                   unsigned char request) {
    if ((address >> 8) > 0xFFFF || length > platform::usb::kMaxControlData) return false;
    return SendCMD(request, 0, static_cast<unsigned short>(address >> 8), true, buffer,
                   static_cast<int>(length));
}

bool CCameraBase::ReadIDFromSPI(_Duvix_ID* id) {
    // The flash cannot be reached while the bus streams.
    if (id == nullptr || m_isCapturing) return false;
    flash_access::GpifOff gpif(*this);
    // Zero-filled, so a short struct never copies uninitialised bytes.
    unsigned char page[kIdentificationPageBytes] = {};
    if (!ReadFromSPIFlash(page, sizeof page, kIdentificationAddress, flash_access::kRead))
        return false;
    // Without the 'I','D' marker the page is treated as holding no identification, and id is left
    // unchanged.
    if (page[0] != 'I' || page[1] != 'D') return false;
    std::memcpy(id, page + 2, sizeof *id);
    return true;
}

bool CCameraBase::WriteIDToSPI(_Duvix_ID id) {
    if (m_isCapturing) return false;
    flash_access::GpifOff gpif(*this);
    if (EraseSectorOfSPIFlash(kIdentificationSector, flash_access::kErase) != FX3_DOWNLOAD_OK)
        return false;
    // The marker is followed by the struct, and the rest of the 256-byte page stays zero.
    unsigned char page[kIdentificationPageBytes] = {'I', 'D'};
    std::memcpy(page + 2, &id, sizeof id);
    return flash_access::WriteVerified(*this, page, sizeof page, kIdentificationAddress);
}

namespace {

bool IsGuideLine(GuideD direction) {
    const int line = static_cast<int>(direction);
    return line >= 0 && line <= 3;
}

}  // namespace

// Directions outside 0 to 3 are ignored. The result of SendCMD is not passed on: this always
// returns true.
bool CCameraBase::pulseGuideOn(GuideD direction) {
    if (IsGuideLine(direction))
        SendCMD(kGuideOn, static_cast<unsigned short>(direction), 0, false, nullptr, 0);
    return true;
}

bool CCameraBase::pulseGuideOff(GuideD direction) {
    if (IsGuideLine(direction))
        SendCMD(kGuideOff, static_cast<unsigned short>(direction), 0, false, nullptr, 0);
    return true;
}

bool CCameraBase::pulseGuide(GuideD direction, int ms) {
    if (!IsGuideLine(direction)) return true;
    pulseGuideOn(direction);
    // Blocks the caller for ms milliseconds, and a negative value gives no wait.
    platform::clock::Sleep(static_cast<std::uint32_t>(std::max(ms, 0)));
    pulseGuideOff(direction);
    return true;
}
