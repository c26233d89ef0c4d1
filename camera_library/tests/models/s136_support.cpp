/*
 * Implements the shared S136 test steps: framing expected writes by register 0x3001's hold,
 * resetting the library and bus, plugging simulated cameras, and opening model objects directly.
 */
#include "s136_support.h"

#include "support/library_reset.h"

namespace s136_test {

Writes Held(const Writes& writes) {
    return register_log::HeldBy(0x3001, writes);
}

void S136Test::Reset() {
    ResetLibraryAndBus();
}

std::shared_ptr<S136Camera> S136Test::Plug(std::uint16_t productId, bool usb3Host) {
    simulator::usb::DeviceInfo info(productId);
    // A false usb3Host moves the device onto a USB2 port.
    if (!usb3Host) info.OnUsb2Port();
    return Bus::Instance().Add<S136Camera>(info);
}

std::unique_ptr<CCameraS136MC> S136Test::OpenModel(int ordinal) {
    auto model = std::make_unique<CCameraS136MC>(nullptr);
    model->m_openOrdinal = ordinal;
    // A failed open yields nullptr, and InitCamera runs only after the open succeeds.
    if (!model->OpenCamera(ordinal)) return nullptr;
    model->InitCamera();
    return model;
}

}  // namespace s136_test
