/*
 * Supplies the program bytes the library loads into the USB2 controller. Each image has a file
 * name and built-in bytes. Fx2Program and Fx2EepromLoader first read files from the folder named
 * by an environment variable and fall back to the built-in arrays. IsPlaceholder searches bytes
 * for the mark text. MayLoadInto lets marked bytes through only to a known device that reports it
 * is not hardware.
 */
#include "firmware/ControllerFirmware.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "PlaceholderFirmware.inc"

namespace firmware {

namespace {

constexpr std::string_view kPlaceholderMark = "OCELLAN PLACEHOLDER FIRMWARE";
// The loader lives in the controller's 16 KiB of program RAM.
constexpr std::size_t kLoaderLowBytes = 0x0800;
// The two loader blocks split the 16 KiB: 2048 bytes at 0x0000 and 14336 bytes from 0x0800.
constexpr std::size_t kLoaderHighBytes = 0x4000 - 0x0800;

struct BuiltIn {
    const char* fileName;
    std::span<const unsigned char> bytes;
};

BuiltIn BuiltInImage(Fx2Image image) {
    switch (image) {
        case Fx2Image::Omk120MC:
            return {"Omk120MC.img", kOmk120MC};
        case Fx2Image::Omk120MM:
            return {"Omk120MM.img", kOmk120MM};
        case Fx2Image::Omk130MM:
            return {"Omk130MM.img", kOmk130MM};
        case Fx2Image::Omk034MC:
            break;
    }
    // Omk034MC, and any value outside the enumeration, both end here.
    return {"Omk034MC.img", kOmk034MC};
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole file from the firmware folder, or nothing when there is no folder, no such
// file, or it is empty or larger than `limit`.
bool ReadFromFolder(const char* name, std::size_t limit, std::vector<unsigned char>& bytes) {
    const char* folder = std::getenv("OCELLAN_FIRMWARE_DIR");
    if (folder == nullptr || *folder == '\0') return false;
    const std::string path = std::string(folder) + "/" + name;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    // Reading one byte past the limit shows an oversized file. With a limit of 2048 and a
    // 3000-byte file, got is 2049, which is rejected.
    std::vector<unsigned char> read(limit + 1);
    const std::size_t got = std::fread(read.data(), 1, read.size(), file.get());
    // On failure `bytes` is left untouched.
    if (got == 0 || got > limit || std::ferror(file.get())) return false;
    read.resize(got);
    bytes = std::move(read);
    return true;
}

}  // namespace

const char* FileName(Fx2Image image) {
    return BuiltInImage(image).fileName;
}

std::vector<unsigned char> Fx2Program(Fx2Image image) {
    const BuiltIn builtIn = BuiltInImage(image);
    std::vector<unsigned char> bytes;
    if (ReadFromFolder(builtIn.fileName, kMaxImageBytes, bytes)) return bytes;
    return {builtIn.bytes.begin(), builtIn.bytes.end()};
}

EepromLoader Fx2EepromLoader() {
    EepromLoader loader;
    // Both files must load. If only the first does, the assigns below replace what it put in
    // at0000.
    if (ReadFromFolder("fx2_eeprom_loader_0000.bin", kLoaderLowBytes, loader.at0000) &&
        ReadFromFolder("fx2_eeprom_loader_0800.bin", kLoaderHighBytes, loader.at0800))
        return loader;
    loader.at0000.assign(std::begin(kEepromLoader0000), std::end(kEepromLoader0000));
    loader.at0800.assign(std::begin(kEepromLoader0800), std::end(kEepromLoader0800));
    return loader;
}

bool IsPlaceholder(std::span<const unsigned char> bytes) {
    return std::search(bytes.begin(), bytes.end(), kPlaceholderMark.begin(), kPlaceholderMark.end(),
                       [](unsigned char a, char b) {
                           return a == static_cast<unsigned char>(b);
                       }) != bytes.end();
}

bool MayLoadInto(std::span<const unsigned char> bytes, const platform::usb::Device* device) {
    if (!IsPlaceholder(bytes)) return true;
    // A null device refuses marked bytes.
    return device != nullptr && !device->IsHardware();
}

}  // namespace firmware
