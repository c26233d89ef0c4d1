/*
 * Writes an identification block to the simulated SPI flash as a page that starts with the bytes
 * 'I' and 'D', followed by the identification bytes and zero padding. It reads the block back only
 * when that prefix is present.
 */
#include "simulator/usb/camera_flash.h"

#include <algorithm>
#include <vector>

namespace simulator::usb::camera_flash {

void WriteIdentification(SpiFlash& flash, const Identification& id) {
    std::vector<std::uint8_t> page(kIdentificationPageBytes, 0);
    page[0] = 'I';
    page[1] = 'D';
    std::copy(id.begin(), id.end(), page.begin() + 2);
    flash.SetContents(kIdentificationAddress, page);
}

std::optional<Identification> ReadIdentification(const SpiFlash& flash) {
    const std::vector<std::uint8_t> page =
        flash.Contents(kIdentificationAddress, kIdentificationPageBytes);
    // A page too short to hold the prefix and a whole identification, or one without the prefix,
    // gives nullopt rather than a partial or zero-filled identification.
    if (page.size() < 2 + kIdentificationBytes || page[0] != 'I' || page[1] != 'D')
        return std::nullopt;
    Identification id{};
    std::copy_n(page.begin() + 2, id.size(), id.begin());
    return id;
}

}  // namespace simulator::usb::camera_flash
