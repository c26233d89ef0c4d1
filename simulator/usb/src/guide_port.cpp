/*
 * Simulates guide lines that a host switches on and off through vendor requests, counting for each
 * line how many times it went from off to on.
 */
#include "simulator/usb/guide_port.h"

namespace simulator::usb {

void GuidePort::RegisterRequests() {
    Handle(kOn, [this](VendorCall& c) { return Switch(c, true); });
    Handle(kOff, [this](VendorCall& c) { return Switch(c, false); });
}

bool GuidePort::Switch(const VendorCall& call, bool on) {
    if (call.direction != Direction::Out || call.value >= m_on.size()) return false;
    // Switching on a line that is already on is accepted but counts no new pulse.
    if (on && !m_on[call.value]) ++m_pulses[call.value];
    m_on[call.value] = on;
    return true;
}

bool GuidePort::IsOn(int line) const {
    auto lock = Lock();
    return line >= 0 && line < 4 && m_on[static_cast<std::size_t>(line)];
}

int GuidePort::Pulses(int line) const {
    auto lock = Lock();
    return line >= 0 && line < 4 ? m_pulses[static_cast<std::size_t>(line)] : 0;
}

}  // namespace simulator::usb
