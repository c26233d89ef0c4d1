/*
 * Simulates a boot loader that keeps RAM as sparse zero-filled pages and a fixed number of EEPROM
 * devices, both reached through vendor requests. An empty RAM write sets the program entry, after
 * which every request fails until Restart. Reads longer than one byte may be altered by the faults
 * armed through CorruptNextReads.
 */
#include "simulator/usb/fx3_boot_loader.h"

#include <algorithm>

namespace simulator::usb {

void Fx3BootLoader::RegisterRequests() {
    Handle(kRamAccess, [this](VendorCall& c) { return RamAccess(c); });
    Handle(kEepromWrite, [this](VendorCall& c) { return EepromAccess(c, true); });
    Handle(kEepromRead, [this](VendorCall& c) { return EepromAccess(c, false); });
}

// Creates and zero-fills a page on its first write, while RamByteOr0 reads 0 from an absent page
// without creating it.
std::uint8_t& Fx3BootLoader::RamByte(std::uint32_t address) {
    auto [page, made] = m_ram.try_emplace(address / kRamPage);
    if (made) page->second.fill(0);
    return page->second[address % kRamPage];
}

std::uint8_t Fx3BootLoader::RamByteOr0(std::uint32_t address) const {
    const auto page = m_ram.find(address / kRamPage);
    return page == m_ram.end() ? 0 : page->second[address % kRamPage];
}

bool Fx3BootLoader::RamAccess(VendorCall& call) {
    if (m_entry) return false;
    // The address takes its low half from value and its high half from index: value 0x1234 and
    // index 0x0040 give 0x00401234.
    const std::uint32_t address = std::uint32_t{call.value} | std::uint32_t{call.index} << 16;
    if (call.direction == Direction::Out) {
        if (call.data.empty()) {
            m_entry = address;
            return true;
        }
        for (std::size_t i = 0; i < call.data.size(); ++i)
            RamByte(address + static_cast<std::uint32_t>(i)) = call.data[i];
        return true;
    }
    for (std::size_t i = 0; i < call.data.size(); ++i)
        call.data[i] = RamByteOr0(address + static_cast<std::uint32_t>(i));
    if (call.data.size() > 1) m_readFaults.Apply(call.data);
    return true;
}

bool Fx3BootLoader::EepromAccess(VendorCall& call, bool write) {
    // The handler registered for each direction rejects the other. Value selects the device and
    // index the offset, and the data must end within the device.
    if (m_entry || (call.direction == Direction::Out) != write) return false;
    if (call.value >= kEepromDevices || call.index + call.data.size() > kEepromDeviceBytes)
        return false;
    std::vector<std::uint8_t>& device = m_eeprom[call.value];
    // A device is allocated on first use and reads 0xFF until written, as Eeprom reports for an
    // untouched one.
    if (device.empty()) device.assign(kEepromDeviceBytes, 0xFF);
    const auto at = device.begin() + call.index;
    if (write) {
        std::copy(call.data.begin(), call.data.end(), at);
        return true;
    }
    std::copy_n(at, call.data.size(), call.data.begin());
    if (call.data.size() > 1) m_readFaults.Apply(call.data);
    return true;
}

std::vector<std::uint8_t> Fx3BootLoader::Ram(std::uint32_t address, std::size_t length) const {
    auto lock = Lock();
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = RamByteOr0(address + static_cast<std::uint32_t>(i));
    return bytes;
}

std::optional<std::uint32_t> Fx3BootLoader::ProgramEntry() const {
    auto lock = Lock();
    return m_entry;
}

std::vector<std::uint8_t> Fx3BootLoader::Eeprom(int device, std::size_t offset,
                                                std::size_t length) const {
    auto lock = Lock();
    if (device < 0 || device >= kEepromDevices || offset > kEepromDeviceBytes) return {};
    length = std::min(length, kEepromDeviceBytes - offset);
    const std::vector<std::uint8_t>& bytes = m_eeprom[static_cast<std::size_t>(device)];
    if (bytes.empty()) return std::vector<std::uint8_t>(length, 0xFF);
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    return {from, from + static_cast<std::ptrdiff_t>(length)};
}

void Fx3BootLoader::CorruptNextReads(int reads) {
    auto lock = Lock();
    m_readFaults.CorruptNext(reads);
}

// The EEPROM survives a restart; only RAM and the entry are dropped.
void Fx3BootLoader::Restart() {
    auto lock = Lock();
    m_ram.clear();
    m_entry.reset();
}

}  // namespace simulator::usb
