/*
 * Simulates a controller whose RAM is loaded at boot from an EEPROM image and is then driven by a
 * host through vendor requests. Boot copies the image's records into RAM and sets the running
 * state. Host writes to RAM can hold the CPU through its control byte. On release, Release picks
 * the loader, a host-written program or the boot code. The page and version requests answer
 * according to that state.
 */
#include "simulator/usb/fx2_controller.h"

#include <algorithm>

namespace simulator::usb {

namespace {

constexpr std::uint16_t kCameraVendor = 0x03C3;

std::uint16_t BigEndian16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

bool IsEndRecord(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] == 0x80 && bytes[at + 1] == 0x01 && bytes[at + 2] == 0xE6 &&
           bytes[at + 3] == 0x00;
}

}  // namespace

// With this image, Boot finds one record at offset 8 (length 1, address 0, data at 12) and the end
// record at 13. It returns `productId` because bytes 1-2 equal kCameraVendor.
std::vector<std::uint8_t> Fx2Controller::CameraBootImage(std::uint16_t productId) {
    // 0xC2, the vendor id, the product id, device id 1, configuration 0; one byte at 0x0000;
    // the end record.
    return {0xC2,
            0x03,
            0xC3,
            static_cast<std::uint8_t>(productId >> 8),
            static_cast<std::uint8_t>(productId),
            0x00,
            0x01,
            0x00,
            0x00,
            0x01,
            0x00,
            0x00,
            0x00,
            0x80,
            0x01,
            0xE6,
            0x00,
            0x00};
}

Fx2Controller::Fx2Controller() : Fx2Controller(Options{}) {}

// Copies at most the EEPROM's size from the options, then boots from it as at power-up.
Fx2Controller::Fx2Controller(Options options) : m_options(std::move(options)) {
    const std::size_t n = std::min(m_options.eeprom.size(), m_eeprom.size());
    std::copy_n(m_options.eeprom.begin(), n, m_eeprom.begin());
    m_options.eeprom.clear();
    Boot();
}

void Fx2Controller::RegisterRequests() {
    Handle(kRamAccess, [this](VendorCall& c) { return RamAccess(c); });
    // A page request reaches PageAccess only while the loader runs; while a program runs it goes
    // to what Handle returned, and in any other state it fails.
    m_otherPageRequest = Handle(kEepromPage, [this](VendorCall& c) {
        if (m_running == Running::Loader) return PageAccess(c);
        return m_running == Running::Program && m_otherPageRequest && m_otherPageRequest(c);
    });
    Handle(kVersion, [this](VendorCall& c) { return Version(c); });
}

bool Fx2Controller::RamAccess(VendorCall& call) {
    const std::size_t address = call.value;
    const std::size_t length = std::min(call.data.size(), m_ram.size() - address);
    if (call.direction == Direction::In) {
        std::copy_n(m_ram.begin() + static_cast<std::ptrdiff_t>(address), length,
                    call.data.begin());
        call.replyLength = length;
        return true;
    }
    // Writes must fit whole, while reads are cut at the end of RAM and report the shorter length.
    if (length < call.data.size()) return false;
    std::copy(call.data.begin(), call.data.end(),
              m_ram.begin() + static_cast<std::ptrdiff_t>(address));
    // A write that misses the CPU control byte, or covers it together with other bytes, counts as
    // a program load; a one-byte write there only switches the CPU.
    const bool coversCpuControl = address <= kCpuControl && kCpuControl < address + length;
    if (!coversCpuControl) {
        m_programLoaded = true;
        return true;
    }
    if (length > 1) m_programLoaded = true;
    // Bit 0 set holds the CPU. Clearing it releases a held CPU and otherwise changes nothing:
    // writing 1 then 0 gives Held and then Release.
    if (m_ram[kCpuControl] & 1)
        m_running = Running::Held;
    else if (m_running == Running::Held)
        Release();
    return true;
}

void Fx2Controller::Release() {
    ++m_releases;
    const auto holds = [&](std::size_t at, const std::vector<std::uint8_t>& block) {
        return !block.empty() && std::equal(block.begin(), block.end(), m_ram.begin() + at);
    };
    // The loader counts only when both blocks are non-empty and found byte for byte at 0x0000 and
    // 0x0800; otherwise any earlier program write gives Program, and without one the boot code
    // runs again.
    if (holds(0x0000, m_loaderLow) && holds(0x0800, m_loaderHigh))
        m_running = Running::Loader;
    else
        m_running = m_programLoaded ? Running::Program : Running::BootCode;
}

bool Fx2Controller::PageAccess(VendorCall& call) {
    const std::size_t page = call.value >> 12;
    const std::size_t at = page * kPageBytes;
    // The value must be a page start: 0x2000 gives page 2 at 2 * kPageBytes. Any low bits, more
    // than one page of data or a page past the EEPROM make the request fail.
    if ((call.value & 0x0FFF) != 0 || call.data.size() > kPageBytes || at >= m_eeprom.size())
        return false;
    if (call.direction == Direction::Out) {
        std::copy(call.data.begin(), call.data.end(),
                  m_eeprom.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }
    std::copy_n(m_eeprom.begin() + static_cast<std::ptrdiff_t>(at), call.data.size(),
                call.data.begin());
    m_pageFaults.Apply(call.data);
    return true;
}

bool Fx2Controller::Version(VendorCall& call) {
    if (call.direction != Direction::In || call.data.size() < 2) return false;
    // A held CPU or a running loader does not answer, and the boot code reports version 0.
    if (m_running == Running::Held || m_running == Running::Loader) return false;
    call.data[0] = 'V';
    call.data[1] = m_running == Running::Program ? m_options.programVersion : 0;
    call.replyLength = 2;
    return true;
}

// RAM is cleared and the state reset before any check, so a rejected image leaves empty RAM and
// the boot code running, and yields product id 0.
std::uint16_t Fx2Controller::Boot() {
    m_running = Running::BootCode;
    m_programLoaded = false;
    std::fill(m_ram.begin(), m_ram.end(), 0);
    const std::vector<std::uint8_t>& e = m_eeprom;
    if (e[0] != 0xC2) return 0;
    // Walk the records first: a broken image loads nothing.
    std::size_t at = 8;
    // Records start at byte 8: a big-endian length and load address, then the data. Each record
    // must fit in the image and in RAM, and five bytes must remain at every step.
    while (true) {
        if (at + 5 > e.size()) return 0;
        if (IsEndRecord(e, at)) break;
        const std::size_t length = BigEndian16(e, at);
        const std::size_t address = BigEndian16(e, at + 2);
        if (at + 4 + length > e.size() || address + length > m_ram.size()) return 0;
        at += 4 + length;
    }
    for (at = 8; !IsEndRecord(e, at);) {
        const std::size_t length = BigEndian16(e, at);
        const std::size_t address = BigEndian16(e, at + 2);
        std::copy_n(e.begin() + static_cast<std::ptrdiff_t>(at + 4), length,
                    m_ram.begin() + static_cast<std::ptrdiff_t>(address));
        at += 4 + length;
    }
    m_running = Running::Program;
    m_programLoaded = true;
    // An image from another vendor still runs but yields 0.
    return BigEndian16(e, 1) == kCameraVendor ? BigEndian16(e, 3) : 0;
}

void Fx2Controller::OnPortCycle() {
    const std::uint16_t productId = Boot();
    // Zero leaves the previous product id in place.
    if (productId != 0) SetProductId(productId);
}

void Fx2Controller::SetLoader(std::vector<std::uint8_t> at0000, std::vector<std::uint8_t> at0800) {
    auto lock = Lock();
    m_loaderLow = std::move(at0000);
    m_loaderHigh = std::move(at0800);
}

void Fx2Controller::SetProgramVersion(std::uint8_t version) {
    auto lock = Lock();
    m_options.programVersion = version;
}

Fx2Controller::Running Fx2Controller::State() const {
    auto lock = Lock();
    return m_running;
}

std::vector<std::uint8_t> Fx2Controller::Ram(std::uint16_t address, std::size_t length) const {
    auto lock = Lock();
    length = std::min(length, m_ram.size() - address);
    return {m_ram.begin() + address, m_ram.begin() + address + static_cast<std::ptrdiff_t>(length)};
}

std::vector<std::uint8_t> Fx2Controller::Eeprom(std::size_t offset, std::size_t length) const {
    auto lock = Lock();
    if (offset > m_eeprom.size()) return {};
    length = std::min(length, m_eeprom.size() - offset);
    const auto from = m_eeprom.begin() + static_cast<std::ptrdiff_t>(offset);
    return {from, from + static_cast<std::ptrdiff_t>(length)};
}

// The rest reads as 0xFF, and the new image takes effect only at the next Boot.
void Fx2Controller::SetEeprom(std::span<const std::uint8_t> bytes) {
    auto lock = Lock();
    std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
    std::copy_n(bytes.begin(), std::min(bytes.size(), m_eeprom.size()), m_eeprom.begin());
}

int Fx2Controller::Releases() const {
    auto lock = Lock();
    return m_releases;
}

void Fx2Controller::CorruptNextPageReads(int reads) {
    auto lock = Lock();
    m_pageFaults.CorruptNext(reads);
}

}  // namespace simulator::usb
