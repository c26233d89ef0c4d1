#pragma once
// How the camera base reaches the controllers' memories: the SPI flash of the USB3 models
// (request codes, the GPIF bus that must be off meanwhile, reads and verified writes with
// their retries) and out requests from constant data.
#include <cstddef>
#include <cstdint>

class CCameraBase;

namespace flash_access {

inline constexpr unsigned char kWrite = 0xC2;
inline constexpr unsigned char kRead = 0xC3;
inline constexpr unsigned char kErase = 0xC4;
inline constexpr int kTries = 3;

// The 32-bit GPIF bus shares its pins with the flash: off for the access, and on again
// however the access ends.
class GpifOff {
  public:
    explicit GpifOff(CCameraBase& camera);
    ~GpifOff();
    GpifOff(const GpifOff&) = delete;
    GpifOff& operator=(const GpifOff&) = delete;

  private:
    CCameraBase& m_camera;
};

// An out request with data the transport only reads.
bool SendOut(CCameraBase& camera, unsigned char request, unsigned short value, unsigned short index,
             const unsigned char* data, std::size_t length);

// Reads flash, up to three tries when the transfer fails.
bool Read(CCameraBase& camera, unsigned char* buffer, std::size_t length, std::uint32_t address);
// Writes flash and reads it back, up to three tries until the two agree.
bool WriteVerified(CCameraBase& camera, const unsigned char* data, std::size_t length,
                   std::uint32_t address);

}  // namespace flash_access
