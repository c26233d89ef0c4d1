/*
 * Gives a part its owning device's request table, lock, product ID and clock. With no device
 * attached, each call does nothing or returns an empty value.
 */
#include "simulator/usb/device_part.h"

#include <utility>

namespace simulator::usb {

DevicePart::Handler DevicePart::Handle(std::uint8_t request, Handler handler) {
    if (m_device == nullptr) return {};
    // The replaced handler is returned so the caller can keep it.
    Handler previous = std::move(m_device->m_handlers[request]);
    m_device->m_handlers[request] = std::move(handler);
    return previous;
}

std::unique_lock<std::mutex> DevicePart::Lock() const {
    if (m_device == nullptr) return {};
    return m_device->Lock();
}

void DevicePart::SetProductId(std::uint16_t productId) {
    if (m_device != nullptr) m_device->SetProductId(productId);
}

Time DevicePart::Now() const {
    return m_device != nullptr ? m_device->Now() : Time{};
}

void ReadBackFaults::Apply(std::span<std::uint8_t> reply) {
    if (m_remaining <= 0 || reply.empty()) return;
    --m_remaining;
    reply[reply.size() / 2] ^= 0x5A;
}

}  // namespace simulator::usb
