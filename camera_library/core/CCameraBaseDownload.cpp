// The download family of the USB3 controller's boot loader: boot images into RAM, onto the
// boot EEPROMs of its I2C bus or into its SPI flash. No camera model calls it; it serves
// hosts that program a controller. Every chunk is read back and written again until it
// verifies, three tries at most, and a broken image is refused before anything is sent.
//
// A boot image: "CY", two control bytes (bits 1-3 of the first give the EEPROM size), one
// byte of image type, then sections of a 32-bit length in words and a 32-bit load address
// (least significant byte first) with their data; a section of length 0 carries the program
// entry in its address.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/CCameraBase.h"
#include "core/FlashAccess.h"

namespace {

using flash_access::SendOut;

constexpr std::size_t kChunkBytes = 2048;
constexpr unsigned char kEepromRead = 0xBB;
constexpr unsigned char kRamRequest = 0xA0;
constexpr unsigned char kEepromWrite = 0xBA;
constexpr unsigned int kEepromDevices = 8;
constexpr std::size_t kEepromPadding = 64;
constexpr std::size_t kFlashPage = 256;
constexpr std::size_t kSectorBytes = 65536;
// More than any boot medium holds.
constexpr long kMaxFileBytes = 32L * 1024 * 1024;

std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

struct Section {
    std::uint32_t address;
    std::span<const unsigned char> data;
};

// Writes a chunk with `write` and reads it back with `read` until both agree.
template <class Write, class Read>
bool WriteAndVerify(std::span<const unsigned char> chunk, Write&& write, Read&& read) {
    std::vector<unsigned char> back(chunk.size());
    for (int attempt = 0; attempt < flash_access::kTries; ++attempt) {
        if (!write()) continue;
        std::fill(back.begin(), back.end(), 0);
        if (read(back.data()) && std::equal(chunk.begin(), chunk.end(), back.begin())) return true;
    }
    return false;
}

// The EEPROM size that bits 1-3 of the image's third byte name, or 0.
std::size_t EepromBytes(unsigned char control) {
    static constexpr std::size_t kBySizeCode[8] = {0,         0,         4 * 1024,  8 * 1024,
                                                   16 * 1024, 32 * 1024, 64 * 1024, 64 * 1024};
    return kBySizeCode[(control >> 1) & 7];
}

}  // namespace

bool CCameraBase::DownloadBufferToDevice(unsigned int address, unsigned short length,
                                         unsigned char* buffer, unsigned char request) {
    return SendCMD(request, static_cast<unsigned short>(address & 0xFFFF),
                   static_cast<unsigned short>(address >> 16), false, buffer, length);
}

bool CCameraBase::UploadBufferFromDevice(unsigned int address, unsigned short length,
                                         unsigned char* buffer, unsigned char request) {
    return SendCMD(request, static_cast<unsigned short>(address & 0xFFFF),
                   static_cast<unsigned short>(address >> 16), true, buffer, length);
}

bool CCameraBase::SetProgramEntry(unsigned char request, unsigned int address) {
    // The address travels as the download's do (low half in value, high half in index), so
    // that the boot loader starts the program where the image says.
    return DownloadBufferToDevice(address, 0, nullptr, request);
}

bool CCameraBase::IsBootLoaderRunning() {
    unsigned char probe = 0;
    return SendCMD(kRamRequest, 0, 0, true, &probe, 1);
}

FX3_FWDWNLOAD_ERROR_CODE CCameraBase::DownloadFwToRam(const unsigned char* image,
                                                      unsigned int length, unsigned char request) {
    if (image == nullptr || length < 4 || image[0] != 'C' || image[1] != 'Y')
        return FX3_DOWNLOAD_BAD_SIGNATURE;
    std::vector<Section> sections;
    std::uint32_t entry = 0;
    for (std::size_t at = 4;;) {
        if (at + 8 > length) return FX3_DOWNLOAD_CORRUPT_IMAGE;
        const std::uint64_t bytes = std::uint64_t{Le32(image + at)} * 4;
        const std::uint32_t address = Le32(image + at + 4);
        at += 8;
        if (bytes == 0) {
            entry = address;
            break;
        }
        if (std::min<std::uint64_t>(bytes, kChunkBytes) > length)
            return FX3_DOWNLOAD_CHUNK_TOO_LONG;
        if (at + bytes > length) return FX3_DOWNLOAD_CORRUPT_IMAGE;
        sections.push_back({address, {image + at, static_cast<std::size_t>(bytes)}});
        at += static_cast<std::size_t>(bytes);
    }
    for (const Section& section : sections) {
        for (std::size_t at = 0; at < section.data.size(); at += kChunkBytes) {
            const auto chunk =
                section.data.subspan(at, std::min(kChunkBytes, section.data.size() - at));
            const auto address = section.address + static_cast<std::uint32_t>(at);
            const auto size = static_cast<unsigned short>(chunk.size());
            const bool ok = WriteAndVerify(
                chunk,
                [&] {
                    return SendOut(*this, request, static_cast<unsigned short>(address & 0xFFFF),
                                   static_cast<unsigned short>(address >> 16), chunk.data(),
                                   chunk.size());
                },
                [&](unsigned char* back) {
                    return UploadBufferFromDevice(address, size, back, request);
                });
            if (!ok) return FX3_DOWNLOAD_FAILED;
        }
    }
    // The boot loader leaves for the program: this request may not be answered.
    SetProgramEntry(request, entry);
    return FX3_DOWNLOAD_OK;
}

FX3_FWDWNLOAD_ERROR_CODE CCameraBase::DownloadBuftoI2CE2PROM(const unsigned char* image,
                                                             unsigned int length,
                                                             unsigned char request) {
    if (image == nullptr || length < 3) return FX3_DOWNLOAD_BAD_EEPROM_SIZE;
    const std::size_t deviceBytes = EepromBytes(image[2]);
    if (deviceBytes == 0) return FX3_DOWNLOAD_BAD_EEPROM_SIZE;
    // The last piece is padded with zeros to whole 64-byte EEPROM pages.
    std::vector<unsigned char> padded(image, image + length);
    padded.resize((padded.size() + kEepromPadding - 1) / kEepromPadding * kEepromPadding, 0);
    unsigned int device = 0;
    std::size_t offset = 0;
    for (std::size_t at = 0; at < padded.size(); at += kChunkBytes) {
        if (device >= kEepromDevices) return FX3_DOWNLOAD_FAILED;
        const auto chunk = std::span<const unsigned char>(padded).subspan(
            at, std::min(kChunkBytes, padded.size() - at));
        const auto selector = static_cast<unsigned short>(device);
        const auto index = static_cast<unsigned short>(offset);
        const bool ok = WriteAndVerify(
            chunk,
            [&] { return SendOut(*this, request, selector, index, chunk.data(), chunk.size()); },
            [&](unsigned char* back) {
                return SendCMD(kEepromRead, selector, index, true, back,
                               static_cast<int>(chunk.size()));
            });
        if (!ok) return FX3_DOWNLOAD_FAILED;
        offset += chunk.size();
        if (offset >= deviceBytes) {
            ++device;
            offset = 0;
        }
    }
    return FX3_DOWNLOAD_OK;
}

FX3_FWDWNLOAD_ERROR_CODE CCameraBase::DownloadBuftoSPIFLASH(const unsigned char* image,
                                                            unsigned int length,
                                                            unsigned char request) {
    if (image == nullptr) return FX3_DOWNLOAD_FAILED;
    const std::size_t sectors = (std::size_t{length} + kSectorBytes - 1) / kSectorBytes;
    for (std::size_t s = 0; s < sectors; ++s)
        if (EraseSectorOfSPIFlash(static_cast<unsigned int>(s), request) != FX3_DOWNLOAD_OK)
            return FX3_DOWNLOAD_ERASE_FAILED;
    // Whole flash pages; the padding stays erased.
    std::vector<unsigned char> padded(image, image + length);
    padded.resize((padded.size() + kFlashPage - 1) / kFlashPage * kFlashPage, 0xFF);
    for (std::size_t at = 0; at < padded.size(); at += kChunkBytes) {
        const std::size_t size = std::min(kChunkBytes, padded.size() - at);
        if (!flash_access::WriteVerified(*this, padded.data() + at, size,
                                         static_cast<std::uint32_t>(at)))
            return FX3_DOWNLOAD_FAILED;
    }
    return FX3_DOWNLOAD_OK;
}

FX3_FWDWNLOAD_ERROR_CODE CCameraBase::DownloadFw(const char* path, FX3_FWDWNLOAD_MEDIA_TYPE media) {
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file(path != nullptr ? std::fopen(path, "rb") : nullptr);
    if (!file) return FX3_DOWNLOAD_NO_FILE;
    std::vector<unsigned char> image;
    unsigned char block[16384];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
        image.insert(image.end(), block, block + got);
        if (image.size() > static_cast<std::size_t>(kMaxFileBytes)) return FX3_DOWNLOAD_NO_FILE;
    }
    if (image.empty() || std::ferror(file.get())) return FX3_DOWNLOAD_NO_FILE;
    const auto length = static_cast<unsigned int>(image.size());
    switch (media) {
        case FX3_MEDIA_RAM:
            return DownloadFwToRam(image.data(), length, kRamRequest);
        case FX3_MEDIA_I2C_EEPROM:
            return DownloadBuftoI2CE2PROM(image.data(), length, kEepromWrite);
        case FX3_MEDIA_SPI_FLASH:
            return DownloadBuftoSPIFLASH(image.data(), length, flash_access::kErase);
    }
    return FX3_DOWNLOAD_BAD_MEDIA;
}
