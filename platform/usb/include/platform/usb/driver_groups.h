#pragma once
// Driver groups: which USB driver interface a device binds to.
//
// A device object is created on a driver interface GUID and sees only the devices of that
// group. The group of a device follows from its vendor and product id, as the camera drivers
// bind them; a device whose product id no driver names belongs to no group and is never
// counted, so that a stray device of the vendor cannot shift the positions of the others.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace platform::usb {

inline constexpr std::uint16_t kCameraVendorId = 0x03C3;

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
};

namespace detail {
constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace detail

// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional). Anything else gives
// std::nullopt; in a constant expression use MakeGuid, which refuses to compile instead.
constexpr std::optional<Guid> ParseGuid(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-')
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if (pos == 8 || pos == 13 || pos == 18 || pos == 23) ++pos;
        int hi = detail::HexDigit(text[pos]);
        int lo = detail::HexDigit(text[pos + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        pos += 2;
    }
    Guid g;
    g.data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
              (std::uint32_t{bytes[2]} << 8) | bytes[3];
    g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (std::size_t i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
    return g;
}

consteval Guid MakeGuid(std::string_view text) {
    auto g = ParseGuid(text);
    if (!g) throw "malformed GUID literal";  // a compile error in a consteval context
    return *g;
}

// The driver interface GUIDs in the order an enumeration walks them.
inline constexpr std::array<Guid, 10> kDriverGroups = {
    MakeGuid("{a2eb1f7c-4dc7-447f-817c-fb9e7430e105}"),
    MakeGuid("{4f9159d3-f501-4082-be08-d787f8df34e5}"),
    MakeGuid("{9b63785e-c2cb-43d2-9581-893444b6af55}"),
    MakeGuid("{2529d713-695f-4d3b-8a95-f34b19c381a0}"),
    MakeGuid("{a8b61fa8-151b-49f4-b229-f72a173aa4c2}"),
    MakeGuid("{bbd96048-b721-4f99-b9f0-1e69437baa44}"),
    MakeGuid("{60c50f46-2710-4590-a6c0-baa24ecef6a0}"),
    MakeGuid("{121b8f3d-2331-41c3-a43c-59cf329682ba}"),
    MakeGuid("{8fcc7d65-914f-470f-9ce5-f86a6e53bf90}"),
    MakeGuid("{c5b27530-3592-4e87-9e99-c2bafd5e5692}"),
};

// The group of every product id that no other driver claims.
inline constexpr Guid kDefaultDriverGroup = kDriverGroups[9];

// Position of `group` in kDriverGroups, or std::nullopt for a GUID no driver offers.
std::optional<std::size_t> DriverGroupIndex(const Guid& group);

// Product ids (of kCameraVendorId) bound to `group`; empty for an unknown GUID.
std::span<const std::uint16_t> ProductIdsOf(const Guid& group);

// The group a device binds to, or std::nullopt when no driver takes it.
std::optional<Guid> GroupOf(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace platform::usb
