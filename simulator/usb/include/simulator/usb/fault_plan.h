#pragma once
// Faults a simulated device injects on request of a test: failing vendor requests, short,
// empty and stalled bulk transfers, frames that never come, unplugging and replugging.
// Each fault is used up as it strikes. Thread-safe; tests may change a plan at any time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace simulator::usb {

class SimDevice;
class BulkPipe;

class FaultPlan {
  public:
    static constexpr int kAlways = -1;

    // The next `times` vendor requests with this code fail (kAlways: every one).
    void FailRequest(std::uint8_t request, int times = kAlways);
    // The next `frames` frames end after `keepBytes` bytes: the transfer that takes the end
    // completes short (with 0, the frame is a zero-length packet).
    void CutFrames(int frames, std::size_t keepBytes);
    // The next `transfers` bulk transfers complete at once with no data.
    void EmptyTransfers(int transfers);
    // The endpoint halts: the next `passes` bulk transfers fail with a stall, unless the host
    // clears the halt before.
    void StallTransfers(int passes);
    // The next `frames` frames are never sent: the host's waits run out.
    void SkipFrames(int frames);
    // After `frames` more frames the device is unplugged; it is plugged in again
    // `replugAfter` later (on the bus clock), or stays away without it.
    void UnplugAfterFrames(int frames,
                           std::optional<std::chrono::nanoseconds> replugAfter = std::nullopt);
    // Forgets every fault not yet used.
    void Clear();

  private:
    friend class SimDevice;
    friend class BulkPipe;

    struct Unplug {
        std::optional<std::chrono::nanoseconds> replugAfter;
    };

    bool TakeRequestFailure(std::uint8_t request);
    std::optional<std::size_t> TakeFrameCut();
    bool TakeEmptyTransfer();
    bool TakeStall();
    void ClearStall();
    bool TakeSkippedFrame();
    // Counts one produced frame; the unplug to do now, if its count ran out.
    std::optional<Unplug> CountFrameForUnplug();

    mutable std::mutex m_mutex;
    std::map<std::uint8_t, int> m_failRequests;
    int m_cutFrames = 0;
    std::size_t m_cutKeep = 0;
    int m_emptyTransfers = 0;
    int m_stallPasses = 0;
    int m_skipFrames = 0;
    int m_unplugAfter = -1;
    std::optional<std::chrono::nanoseconds> m_replugAfter;
};

}  // namespace simulator::usb
