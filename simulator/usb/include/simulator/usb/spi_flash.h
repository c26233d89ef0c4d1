#pragma once
// The SPI NOR flash behind a USB3 camera's controller, with the camera's 32-bit GPIF bus that
// shares its pins.
//
// Requests (all vendor, recipient device):
// - 0xC2 write (out): programs the data at address index << 8. Programming only clears bits,
//   as on a NOR flash, so data written over unerased bytes comes out as the AND of both.
// - 0xC3 read (in): the bytes at address index << 8.
// - 0xC4 sector erase: out with value 1 starts erasing 64 KiB sector `index` (all bytes to
//   0xFF) and makes the chip busy; in with value 0 reads one status byte, nonzero while busy.
//   The chip stays busy for ErasePolls() status reads after each erase.
// - 0xBE GPIF bus (out): value 1 switches the 32-bit bus on, 0 off.
// While the GPIF bus is on (when the flash shares its pins, the default) and while an erase
// runs, writes, reads and erases are refused (stalled), as the chip cannot be reached then.
// Reads and writes beyond the chip are refused too.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "simulator/usb/device_part.h"

namespace simulator::usb {

class SpiFlash : public DevicePart {
  public:
    static constexpr std::size_t kSectorBytes = 65536;
    static constexpr std::uint8_t kWrite = 0xC2;
    static constexpr std::uint8_t kRead = 0xC3;
    static constexpr std::uint8_t kErase = 0xC4;
    static constexpr std::uint8_t kGpif32 = 0xBE;

    struct Options {
        std::size_t bytes = 16 * kSectorBytes;
        // False for a device where nothing shares the flash's pins (a boot loader).
        bool sharesGpifBus = true;
        // The bus is on when the device starts.
        bool gpifOn = true;
        int erasePolls = 2;
    };

    SpiFlash();
    explicit SpiFlash(Options options);

    // Test side: the contents (erased bytes read 0xFF), set without the program rule.
    std::vector<std::uint8_t> Contents(std::uint32_t address, std::size_t length) const;
    void SetContents(std::uint32_t address, std::span<const std::uint8_t> bytes);
    bool GpifOn() const;
    // Erases started, writes and reads accepted so far.
    int Erases() const;
    int Writes() const;
    int Reads() const;
    // The next `reads` flash reads come back with one byte changed.
    void CorruptNextReads(int reads);
    // Erases started from now on never finish (the status stays busy) until switched off.
    void StayBusy(bool on);
    void SetErasePolls(int polls);

  protected:
    void RegisterRequests() override;

  private:
    bool Reachable() const;
    bool InChip(std::uint32_t address, std::size_t length) const;
    bool Program(VendorCall& call);
    bool ReadOut(VendorCall& call);
    bool Erase(VendorCall& call);

    static constexpr int kForever = 0x7FFFFFFF;

    Options m_options;
    std::vector<std::uint8_t> m_bytes;
    bool m_gpifOn;
    int m_busyPolls = 0;
    bool m_stayBusy = false;
    int m_erases = 0;
    int m_writes = 0;
    int m_reads = 0;
    ReadBackFaults m_readFaults;
};

}  // namespace simulator::usb
