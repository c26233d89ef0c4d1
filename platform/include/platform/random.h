#pragma once
// Random bytes fit for secrets (salts, keys), from the kernel's cryptographic generator.
#include <cstdint>
#include <span>

namespace platform {

// Fills all of `out` with cryptographically random bytes, however large it is: reads the
// kernel cuts short or a signal interrupts go on where they stopped. Waits only while the
// kernel's generator is not yet seeded, early at boot. Returns false when the kernel refuses
// (no such call, say); `out` then holds no usable bytes. An empty `out` is filled at once.
bool FillRandomBytes(std::span<std::uint8_t> out);

}  // namespace platform
