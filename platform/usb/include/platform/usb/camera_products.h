#pragma once
// Every camera product of kCameraVendorId, named by its model: each id is written here and
// nowhere else. The driver groups bind them, the camera library's model tables list them and
// the simulated cameras answer as them, each by name. "_A" and "_B" are the two variants of a
// model that a rig tells apart by product; "_C" is a cooled model, "_S" a USB3 one.
#include <cstdint>

namespace platform::usb::product {

inline constexpr std::uint16_t kS030MC = 0x030A;
inline constexpr std::uint16_t kS034MC_A = 0x034A;
inline constexpr std::uint16_t kS034MC = 0x034B;
inline constexpr std::uint16_t kS034MC_B = 0x034C;
inline constexpr std::uint16_t kS035MM = 0x035A;
inline constexpr std::uint16_t kS035MC = 0x035B;
inline constexpr std::uint16_t kS035MM_A = 0x035C;
inline constexpr std::uint16_t kS035MM_B = 0x035D;
inline constexpr std::uint16_t kS035MC_A = 0x035E;
inline constexpr std::uint16_t kS035MC_B = 0x035F;
inline constexpr std::uint16_t kS071MC = 0x071A;
inline constexpr std::uint16_t kS094MC = 0x094A;
inline constexpr std::uint16_t kS120MM = 0x120A;
inline constexpr std::uint16_t kS120MC = 0x120B;
inline constexpr std::uint16_t kS120MM_S = 0x120D;
inline constexpr std::uint16_t kS120MC_S = 0x120E;
inline constexpr std::uint16_t kS128MC = 0x128A;
inline constexpr std::uint16_t kS130MM = 0x130A;
inline constexpr std::uint16_t kS136MC = 0x136A;
inline constexpr std::uint16_t kS136MC_A = 0x136C;
inline constexpr std::uint16_t kS136MC_B = 0x136D;
inline constexpr std::uint16_t kS174MC = 0x174A;
inline constexpr std::uint16_t kS174MM = 0x174B;
inline constexpr std::uint16_t kS174MC_C = 0x174C;
inline constexpr std::uint16_t kS174MM_C = 0x174D;
inline constexpr std::uint16_t kS174MM_A = 0x174E;
inline constexpr std::uint16_t kS174MM_B = 0x174F;
inline constexpr std::uint16_t kS178MC = 0x178A;
inline constexpr std::uint16_t kS178MC_C = 0x178B;
inline constexpr std::uint16_t kS185MC = 0x185A;
inline constexpr std::uint16_t kS185MC_C = 0x185B;
inline constexpr std::uint16_t kS224MC = 0x224A;
inline constexpr std::uint16_t kS224MC_C = 0x224B;
inline constexpr std::uint16_t kS226MC = 0x226A;
inline constexpr std::uint16_t kS290MC = 0x290A;

}  // namespace platform::usb::product
