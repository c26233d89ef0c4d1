/*
 * Holds the counted fault injections a simulated device consults: request failures, cut frames,
 * empty and stalled transfers, skipped frames, and an unplug after some frames. Each setter
 * replaces the current count, and each Take call uses up one strike under the same mutex. Take
 * decrements only positive counts, so a negative count never runs out, and zero means the fault is
 * off.
 */
#include "simulator/usb/fault_plan.h"

namespace simulator::usb {

namespace {
// Uses up one strike of a counted fault; kAlways never runs out.
bool Take(int& count) {
    if (count == 0) return false;
    if (count > 0) --count;
    return true;
}
}  // namespace

void FaultPlan::FailRequest(std::uint8_t request, int times) {
    std::lock_guard lock(m_mutex);
    // Zero erases the entry. A stored zero would still make TakeRequestFailure report a failure,
    // because that method only checks that the entry exists.
    if (times == 0)
        m_failRequests.erase(request);
    else
        m_failRequests[request] = times;
}

void FaultPlan::CutFrames(int frames, std::size_t keepBytes) {
    std::lock_guard lock(m_mutex);
    m_cutFrames = frames;
    m_cutKeep = keepBytes;
}

void FaultPlan::EmptyTransfers(int transfers) {
    std::lock_guard lock(m_mutex);
    m_emptyTransfers = transfers;
}

void FaultPlan::StallTransfers(int passes) {
    std::lock_guard lock(m_mutex);
    m_stallPasses = passes;
}

void FaultPlan::SkipFrames(int frames) {
    std::lock_guard lock(m_mutex);
    m_skipFrames = frames;
}

void FaultPlan::UnplugAfterFrames(int frames, std::optional<std::chrono::nanoseconds> replugAfter) {
    std::lock_guard lock(m_mutex);
    m_unplugAfter = frames;
    m_replugAfter = replugAfter;
}

void FaultPlan::Clear() {
    std::lock_guard lock(m_mutex);
    m_failRequests.clear();
    m_cutFrames = m_emptyTransfers = m_stallPasses = m_skipFrames = 0;
    m_unplugAfter = -1;
    m_replugAfter.reset();
}

bool FaultPlan::TakeRequestFailure(std::uint8_t request) {
    std::lock_guard lock(m_mutex);
    auto it = m_failRequests.find(request);
    if (it == m_failRequests.end()) return false;
    Take(it->second);
    // A counted entry is dropped once its last strike is used. Negative counts stay and keep
    // failing.
    if (it->second == 0) m_failRequests.erase(it);
    return true;
}

std::optional<std::size_t> FaultPlan::TakeFrameCut() {
    std::lock_guard lock(m_mutex);
    if (!Take(m_cutFrames)) return std::nullopt;
    return m_cutKeep;
}

bool FaultPlan::TakeEmptyTransfer() {
    std::lock_guard lock(m_mutex);
    return Take(m_emptyTransfers);
}

bool FaultPlan::TakeStall() {
    std::lock_guard lock(m_mutex);
    return Take(m_stallPasses);
}

void FaultPlan::ClearStall() {
    std::lock_guard lock(m_mutex);
    m_stallPasses = 0;
}

bool FaultPlan::TakeSkippedFrame() {
    std::lock_guard lock(m_mutex);
    return Take(m_skipFrames);
}

std::optional<FaultPlan::Unplug> FaultPlan::CountFrameForUnplug() {
    std::lock_guard lock(m_mutex);
    // -1 means no unplug is planned. A count of 0 or 1 fires on the next counted frame, and a
    // count of 3 fires on the third.
    if (m_unplugAfter < 0) return std::nullopt;
    if (m_unplugAfter > 0) --m_unplugAfter;
    if (m_unplugAfter > 0) return std::nullopt;
    // The unplug fires once and then disarms itself. The replug delay is still passed on with it.
    m_unplugAfter = -1;
    return Unplug{m_replugAfter};
}

}  // namespace simulator::usb
