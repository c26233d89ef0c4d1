#pragma once
// An offline camera (setters that store what they are given, any sensor size) whose
// transport reaches a device on the simulated bus: device 0 of a driver group, opened at
// once. For tests of base operations that talk to a device without a whole model.
#include <memory>

#include "platform/usb/device.h"
#include "platform/usb/driver_groups.h"
#include "support/offline_camera.h"

class BusCamera : public OfflineCamera {
  public:
    BusCamera(const platform::usb::Guid& group, int maxWidth = 64, int maxHeight = 48)
        : OfflineCamera(maxWidth, maxHeight) {
        m_usbDevice = std::make_unique<platform::usb::Device>(group);
        m_isOpen = m_usbDevice->IsOpen();
    }
};
