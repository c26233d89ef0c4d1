// Which product ids each camera driver binds, as its driver installation names them.
#include "platform/usb/driver_groups.h"

#include <algorithm>

#include "platform/usb/camera_products.h"

namespace platform::usb {

namespace {

using namespace product;

// Each array holds the product ids of the GUID at the same position in kDriverGroups; kProductIds
// pairs them by position alone.
constexpr std::uint16_t kGroup0[] = {kS120MM};
constexpr std::uint16_t kGroup1[] = {kS120MC};
constexpr std::uint16_t kGroup2[] = {kS130MM};
constexpr std::uint16_t kGroup3[] = {kS035MC, kS035MC_A, kS035MC_B};
constexpr std::uint16_t kGroup4[] = {kS035MM, kS035MM_A, kS035MM_B};
constexpr std::uint16_t kGroup5[] = {kS030MC};
constexpr std::uint16_t kGroup6[] = {kS034MC_A, kS034MC, kS034MC_B};
constexpr std::uint16_t kGroup7[] = {kS120MM_S};
constexpr std::uint16_t kGroup8[] = {kS120MC_S};
// Index 9, matching kDefaultDriverGroup.
constexpr std::uint16_t kDefaultGroup[] = {
    kS071MC, kS094MC,   kS128MC,   kS136MC,   kS136MC_A, kS136MC_B, kS174MC,
    kS174MM, kS174MC_C, kS174MM_C, kS174MM_A, kS174MM_B, kS178MC,   kS178MC_C,
    kS185MC, kS185MC_C, kS224MC,   kS224MC_C, kS226MC,   kS290MC,
};

constexpr std::span<const std::uint16_t> kProductIds[] = {
    kGroup0, kGroup1, kGroup2, kGroup3, kGroup4, kGroup5, kGroup6, kGroup7, kGroup8, kDefaultGroup,
};
// Checks only that the counts agree, not that each array sits at its GUID's position.
static_assert(std::size(kProductIds) == kDriverGroups.size());

}  // namespace

// Linear search of the ten GUIDs using the defaulted memberwise equality.
std::optional<std::size_t> DriverGroupIndex(const Guid& group) {
    auto it = std::find(kDriverGroups.begin(), kDriverGroups.end(), group);
    if (it == kDriverGroups.end()) return std::nullopt;
    return static_cast<std::size_t>(it - kDriverGroups.begin());
}

// An unknown GUID yields an empty span, so a device object on it counts no devices.
std::span<const std::uint16_t> ProductIdsOf(const Guid& group) {
    auto index = DriverGroupIndex(group);
    if (!index) return {};
    return kProductIds[*index];
}

// Another vendor's device gets no group. Groups are tried in kDriverGroups order and the first
// list naming the product id wins, so an id listed twice would land in the earlier group.
std::optional<Guid> GroupOf(std::uint16_t vendorId, std::uint16_t productId) {
    if (vendorId != kCameraVendorId) return std::nullopt;
    for (std::size_t i = 0; i < kDriverGroups.size(); ++i) {
        auto ids = kProductIds[i];
        if (std::find(ids.begin(), ids.end(), productId) != ids.end()) return kDriverGroups[i];
    }
    return std::nullopt;
}

}  // namespace platform::usb
