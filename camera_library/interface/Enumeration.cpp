// Enumeration over the driver groups: a camera's index is its position in group order, then
// in the driver's device order.
#include "interface/CameraTable.h"
#include "platform/usb/device.h"
#include "platform/usb/driver_groups.h"

std::vector<std::uint16_t> EnumerateCameras() {
    std::vector<std::uint16_t> productIds;
    for (const platform::usb::Guid& group : platform::usb::kDriverGroups) {
        platform::usb::Device devices(group);
        const int count = devices.DeviceCount();
        for (int i = 0; i < count; ++i) {
            if (productIds.size() >= CameraTable::kSlots) return productIds;
            // The ids are read also when the device is held by another camera; a device
            // whose ids cannot be read (vendor 0) is not counted.
            devices.Open(i);
            if (devices.VendorId() == platform::usb::kCameraVendorId)
                productIds.push_back(devices.ProductId());
        }
    }
    return productIds;
}
