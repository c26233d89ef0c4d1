#pragma once
// Waits in this layer take milliseconds as a 32-bit unsigned value. kInfinite (0xFFFFFFFF,
// which is also what -1 becomes) means no limit, as the Windows INFINITE does; every other
// value, however large, is a bounded wait.
#include <cstdint>

namespace platform {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

}  // namespace platform
