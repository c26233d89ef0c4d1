/*
 * A device part that emulates a SPI flash chip through three vendor requests: program, read, and
 * erase with status polling. Program and read take their address from the request index in
 * 256-byte pages, and erase takes it in sectors. Programming ANDs bytes in, so bits can only be
 * cleared until an erase sets the sector back to 0xFF. After an erase, a number of status polls
 * report busy, and the chip refuses access until they run out. A chip that shares the GPIF bus is
 * also unreachable while GPIF is on. The test accessors take the part's lock.
 */
#include "simulator/usb/spi_flash.h"

#include <algorithm>
#include <climits>

namespace simulator::usb {

SpiFlash::SpiFlash() : SpiFlash(Options{}) {}

// The chip starts fully erased, every byte 0xFF.
SpiFlash::SpiFlash(Options options)
    : m_options(options), m_bytes(options.bytes, 0xFF), m_gpifOn(options.gpifOn) {}

void SpiFlash::RegisterRequests() {
    Handle(kWrite, [this](VendorCall& c) { return Program(c); });
    Handle(kRead, [this](VendorCall& c) { return ReadOut(c); });
    Handle(kErase, [this](VendorCall& c) { return Erase(c); });
    if (m_options.sharesGpifBus)
        Handle(kGpif32, [this](VendorCall& c) {
            if (c.direction != Direction::Out) return false;
            m_gpifOn = c.value != 0;
            return true;
        });
}

bool SpiFlash::Reachable() const {
    return !(m_options.sharesGpifBus && m_gpifOn) && m_busyPolls == 0;
}

// Checks the address first and then compares the length with the room left, so no sum can wrap.
// With 4096 bytes, address 4000 and length 200 fails, because 200 > 96.
bool SpiFlash::InChip(std::uint32_t address, std::size_t length) const {
    return address <= m_bytes.size() && length <= m_bytes.size() - address;
}

bool SpiFlash::Program(VendorCall& call) {
    // Index 3 gives address 0x300.
    const std::uint32_t address = std::uint32_t{call.index} << 8;
    if (call.direction != Direction::Out || !Reachable() || !InChip(address, call.data.size()))
        return false;
    // An AND, not a copy: programming 0x0F over 0xF0 leaves 0x00.
    for (std::size_t i = 0; i < call.data.size(); ++i) m_bytes[address + i] &= call.data[i];
    ++m_writes;
    return true;
}

bool SpiFlash::ReadOut(VendorCall& call) {
    const std::uint32_t address = std::uint32_t{call.index} << 8;
    if (call.direction != Direction::In || !Reachable() || !InChip(address, call.data.size()))
        return false;
    std::copy_n(m_bytes.begin() + address, call.data.size(), call.data.begin());
    // Corruption is applied to the reply only, so the stored bytes stay intact.
    m_readFaults.Apply(call.data);
    ++m_reads;
    return true;
}

bool SpiFlash::Erase(VendorCall& call) {
    // An In request is a status poll: 1 means busy, 0 means idle. It needs at least one byte of
    // buffer. Each busy poll counts down unless the chip is held busy forever.
    if (call.direction == Direction::In) {
        if (call.data.empty()) return false;
        call.data[0] = m_busyPolls > 0 ? 1 : 0;
        call.replyLength = 1;
        if (m_busyPolls > 0 && m_busyPolls != kForever) --m_busyPolls;
        return true;
    }
    // The value must be 1; the sector index times kSectorBytes gives the start.
    const std::size_t start = std::size_t{call.index} * kSectorBytes;
    if (call.value != 1 || !Reachable() || !InChip(static_cast<std::uint32_t>(start), kSectorBytes))
        return false;
    std::fill_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(start), kSectorBytes, 0xFF);
    // The busy count is set after the erase, so the next polls report busy.
    m_busyPolls = m_stayBusy ? kForever : m_options.erasePolls;
    ++m_erases;
    return true;
}

// A range outside the chip returns an empty vector.
std::vector<std::uint8_t> SpiFlash::Contents(std::uint32_t address, std::size_t length) const {
    auto lock = Lock();
    if (!InChip(address, length)) return {};
    return {m_bytes.begin() + address, m_bytes.begin() + address + length};
}

// Writes bytes directly with no AND; a range outside the chip is ignored.
void SpiFlash::SetContents(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    auto lock = Lock();
    if (InChip(address, bytes.size()))
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + address);
}

bool SpiFlash::GpifOn() const {
    auto lock = Lock();
    return m_gpifOn;
}

int SpiFlash::Erases() const {
    auto lock = Lock();
    return m_erases;
}

int SpiFlash::Writes() const {
    auto lock = Lock();
    return m_writes;
}

int SpiFlash::Reads() const {
    auto lock = Lock();
    return m_reads;
}

void SpiFlash::CorruptNextReads(int reads) {
    auto lock = Lock();
    m_readFaults.CorruptNext(reads);
}

// Turning this off clears only a forever-busy state; an ordinary countdown goes on.
void SpiFlash::StayBusy(bool on) {
    auto lock = Lock();
    m_stayBusy = on;
    if (!on && m_busyPolls == kForever) m_busyPolls = 0;
}

// Negative values become 0 and apply from the next erase.
void SpiFlash::SetErasePolls(int polls) {
    auto lock = Lock();
    m_options.erasePolls = std::max(0, polls);
}

}  // namespace simulator::usb
