// Which product ids each camera driver binds, as its driver installation names them.
#include "platform/usb/driver_groups.h"

#include <algorithm>

namespace platform::usb {

namespace {

constexpr std::uint16_t kGroup0[] = {0x120A};
constexpr std::uint16_t kGroup1[] = {0x120B};
constexpr std::uint16_t kGroup2[] = {0x130A};
constexpr std::uint16_t kGroup3[] = {0x035B, 0x035E, 0x035F};
constexpr std::uint16_t kGroup4[] = {0x035A, 0x035C, 0x035D};
constexpr std::uint16_t kGroup5[] = {0x030A};
constexpr std::uint16_t kGroup6[] = {0x034A, 0x034B, 0x034C};
constexpr std::uint16_t kGroup7[] = {0x120D};
constexpr std::uint16_t kGroup8[] = {0x120E};
constexpr std::uint16_t kDefaultGroup[] = {
    0x071A, 0x094A, 0x128A, 0x136A, 0x136C, 0x136D, 0x174A, 0x174B, 0x174C, 0x174D,
    0x174E, 0x174F, 0x178A, 0x178B, 0x185A, 0x185B, 0x224A, 0x224B, 0x226A, 0x290A,
};

constexpr std::span<const std::uint16_t> kProductIds[] = {
    kGroup0, kGroup1, kGroup2, kGroup3, kGroup4, kGroup5, kGroup6, kGroup7, kGroup8, kDefaultGroup,
};
static_assert(std::size(kProductIds) == kDriverGroups.size());

}  // namespace

std::optional<std::size_t> DriverGroupIndex(const Guid& group) {
    auto it = std::find(kDriverGroups.begin(), kDriverGroups.end(), group);
    if (it == kDriverGroups.end()) return std::nullopt;
    return static_cast<std::size_t>(it - kDriverGroups.begin());
}

std::span<const std::uint16_t> ProductIdsOf(const Guid& group) {
    auto index = DriverGroupIndex(group);
    if (!index) return {};
    return kProductIds[*index];
}

std::optional<Guid> GroupOf(std::uint16_t vendorId, std::uint16_t productId) {
    if (vendorId != kCameraVendorId) return std::nullopt;
    for (std::size_t i = 0; i < kDriverGroups.size(); ++i) {
        auto ids = kProductIds[i];
        if (std::find(ids.begin(), ids.end(), productId) != ids.end()) return kDriverGroups[i];
    }
    return std::nullopt;
}

}  // namespace platform::usb
