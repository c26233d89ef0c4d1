#pragma once
// The controller programs the library loads into cameras: the boot images of the USB2
// controller for the models that carry one, and the EEPROM loader that rewrites its EEPROM.
//
// The real programs cannot be shipped with this source. The built-in images are stand-ins of
// the real sizes, generated in the build by make_placeholders.cmake: well-formed boot images
// (vendor 0x03C3, the model's product id, records, the end record) whose program bytes are
// text marking them as placeholders. Real images come from the folder named by the
// environment variable OCELLAN_FIRMWARE_DIR, one file per image (FileName); a missing or
// oversized file falls back to the built-in image. A placeholder is never loaded into a
// device the USB kit reports as real hardware: its CPU would run text and the camera would
// stop answering until its EEPROM is repaired.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/usb/device.h"

namespace firmware {

enum class Fx2Image {
    Omk120MC,  // product id 0x120B, 4265 bytes
    Omk120MM,  // 0x120A, 4238 bytes
    Omk130MM,  // 0x130A, 4299 bytes
    Omk034MC,  // 0x034B, 4346 bytes
};

// The largest image the controller's 64 KiB can take.
inline constexpr std::size_t kMaxImageBytes = 65536;

// The image's file in the firmware folder, e.g. "Omk120MC.img".
const char* FileName(Fx2Image image);
// The image from the firmware folder when it holds one, else the built-in placeholder.
std::vector<unsigned char> Fx2Program(Fx2Image image);

struct EepromLoader {
    std::vector<unsigned char> at0000;  // file "fx2_eeprom_loader_0000.bin", at most 2048 bytes
    std::vector<unsigned char> at0800;  // file "fx2_eeprom_loader_0800.bin"
};
// Both blocks from the firmware folder when it holds both, else the built-in placeholder.
EepromLoader Fx2EepromLoader();

// Whether the bytes carry the placeholder mark.
bool IsPlaceholder(std::span<const unsigned char> bytes);
// Whether the bytes may be loaded into the device: anything into a simulated device, no
// placeholder into real hardware (or into a device the kit cannot name).
bool MayLoadInto(std::span<const unsigned char> bytes, const platform::usb::Device* device);

}  // namespace firmware
