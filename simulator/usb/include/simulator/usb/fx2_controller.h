#pragma once
// The USB2 controller of the early cameras: an 8051 core with 64 KiB of address space, its
// CPU control register, and a boot EEPROM it loads its program from at power-up and after a
// port cycle.
//
// Requests:
// - 0xA0 (handled by the controller's core, whatever runs): out writes the data into RAM at
//   address `value`, in reads it. A byte written to 0xE600 (the CPU control register) holds
//   the CPU in reset (bit 0 set) or releases it (clear). On release the CPU runs what the RAM
//   holds: the EEPROM loader when the RAM holds the loader's two blocks (see SetLoader),
//   otherwise the camera program that was loaded.
// - 0xA9 while the EEPROM loader runs: page access, value = page << 12; out writes the page
//   (at most 4096 bytes), in reads it back. Otherwise 0xA9 goes to the handler the device
//   registered before adding the controller (the camera program's streaming start).
// - 0xAD: "V" and the version of the running camera program; "V", 0 when no program was
//   loaded (the controller's boot code answers). Refused while the CPU is held or the loader
//   runs.
// A port cycle re-enumerates: the controller boots from its EEPROM. An EEPROM that holds a
// well-formed boot image (0xC2, vendor id, product id, device id, configuration byte, then
// records of length, address and data up to the end record 0x80 0x01 0xE6 0x00 0x00) loads
// its records, runs the program and shows the image's product id; any other EEPROM leaves
// no program running.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "simulator/usb/device_part.h"

namespace simulator::usb {

class Fx2Controller : public DevicePart {
  public:
    static constexpr std::uint8_t kRamAccess = 0xA0;
    static constexpr std::uint8_t kEepromPage = 0xA9;
    static constexpr std::uint8_t kVersion = 0xAD;
    static constexpr std::uint16_t kCpuControl = 0xE600;
    static constexpr std::size_t kPageBytes = 4096;
    static constexpr std::size_t kEepromBytes = 65536;

    enum class Running { BootCode, Held, Loader, Program };

    struct Options {
        // The version the camera program reports once it runs.
        std::uint8_t programVersion = 3;
        // EEPROM contents at power-up (the rest reads 0xFF).
        std::vector<std::uint8_t> eeprom;
    };

    Fx2Controller();
    explicit Fx2Controller(Options options);

    // A boot image of one record that runs a camera program showing `productId`: what the
    // EEPROM of a programmed camera holds.
    static std::vector<std::uint8_t> CameraBootImage(std::uint16_t productId);

    // The two blocks of the EEPROM loader, as the host loads them at 0x0000 and 0x0800.
    void SetLoader(std::vector<std::uint8_t> at0000, std::vector<std::uint8_t> at0800);
    void SetProgramVersion(std::uint8_t version);

    Running State() const;
    // For the device's own handlers and hooks, which run with the device lock held: whether the
    // camera program runs.
    bool ProgramRunningLocked() const { return m_running == Running::Program; }
    std::vector<std::uint8_t> Ram(std::uint16_t address, std::size_t length) const;
    std::vector<std::uint8_t> Eeprom(std::size_t offset, std::size_t length) const;
    void SetEeprom(std::span<const std::uint8_t> bytes);
    // How often the CPU was released from reset.
    int Releases() const;
    // The next `reads` page reads come back with one byte changed.
    void CorruptNextPageReads(int reads);

  protected:
    void RegisterRequests() override;
    void OnPortCycle() override;

  private:
    bool RamAccess(VendorCall& call);
    bool PageAccess(VendorCall& call);
    bool Version(VendorCall& call);
    void Release();
    // Boots from the EEPROM; the product id of its image, or 0 when it holds none.
    std::uint16_t Boot();

    Options m_options;
    std::vector<std::uint8_t> m_ram = std::vector<std::uint8_t>(65536, 0);
    std::vector<std::uint8_t> m_eeprom = std::vector<std::uint8_t>(kEepromBytes, 0xFF);
    std::vector<std::uint8_t> m_loaderLow;
    std::vector<std::uint8_t> m_loaderHigh;
    Running m_running = Running::BootCode;
    bool m_programLoaded = false;  // RAM was written since the last boot
    int m_releases = 0;
    ReadBackFaults m_pageFaults;
    Handler m_otherPageRequest;
};

}  // namespace simulator::usb
