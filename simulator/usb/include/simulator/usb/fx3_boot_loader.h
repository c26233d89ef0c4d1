#pragma once
// The boot loader of the USB3 controller, as a device shows it before it has a program:
// it takes a program into RAM and jumps to it, and programs the boot EEPROMs on its I2C bus.
// (Its SPI flash is a SpiFlash part without the GPIF bus.)
//
// Requests:
// - 0xA0: out with data writes RAM at address value | index << 16; out without data jumps to
//   that address (the program entry; the boot loader answers nothing more afterwards); in
//   reads RAM (unwritten bytes read 0). A one-byte read is the host's "is the boot loader
//   there" probe.
// - 0xBA out / 0xBB in: I2C EEPROM write / read, value = the device selector (0..7), index =
//   the offset within that 64 KiB device.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "simulator/usb/device_part.h"

namespace simulator::usb {

class Fx3BootLoader : public DevicePart {
  public:
    static constexpr std::uint8_t kRamAccess = 0xA0;
    static constexpr std::uint8_t kEepromWrite = 0xBA;
    static constexpr std::uint8_t kEepromRead = 0xBB;
    static constexpr std::size_t kEepromDeviceBytes = 65536;
    static constexpr int kEepromDevices = 8;

    std::vector<std::uint8_t> Ram(std::uint32_t address, std::size_t length) const;
    // Where the host made the program start, once it did.
    std::optional<std::uint32_t> ProgramEntry() const;
    std::vector<std::uint8_t> Eeprom(int device, std::size_t offset, std::size_t length) const;
    // The next `reads` RAM or EEPROM reads of more than one byte come back with one byte
    // changed.
    void CorruptNextReads(int reads);
    // Power cycle: the boot loader runs again, with its RAM cleared.
    void Restart();

  protected:
    void RegisterRequests() override;

  private:
    static constexpr std::size_t kRamPage = 4096;

    bool RamAccess(VendorCall& call);
    bool EepromAccess(VendorCall& call, bool write);
    std::uint8_t& RamByte(std::uint32_t address);
    std::uint8_t RamByteOr0(std::uint32_t address) const;

    std::map<std::uint32_t, std::array<std::uint8_t, kRamPage>> m_ram;
    std::array<std::vector<std::uint8_t>, kEepromDevices> m_eeprom;
    std::optional<std::uint32_t> m_entry;
    ReadBackFaults m_readFaults;
};

}  // namespace simulator::usb
