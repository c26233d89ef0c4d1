#pragma once
// What a USB3 camera keeps in its own SPI flash, as a device personality sets it up and a
// test reads it: the hot-pixel table from sector 4 and the identification page in sector 7
// ("I", "D", 32 identification bytes, zeros to 256 bytes).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "simulator/usb/spi_flash.h"

namespace simulator::usb::camera_flash {

inline constexpr std::uint32_t kHotPixelTableAddress = 0x40000;
inline constexpr std::uint32_t kIdentificationAddress = 0x70000;
inline constexpr std::size_t kIdentificationPageBytes = 256;
inline constexpr std::size_t kIdentificationBytes = 32;

using Identification = std::array<std::uint8_t, kIdentificationBytes>;

// Writes a whole identification page, as a camera leaves the factory.
void WriteIdentification(SpiFlash& flash, const Identification& id);
// The identification bytes, or nothing when the page does not start with "ID".
std::optional<Identification> ReadIdentification(const SpiFlash& flash);

}  // namespace simulator::usb::camera_flash
