#pragma once
// The bulk IN pipe of a simulated device. Every call is made with the device lock held.
#include <optional>
#include <vector>

#include "simulator/usb/sim_device.h"

namespace simulator::usb {

// Where a stream's frames fall on the bus clock: a period after the stream starts, or on the
// period's grid from bus time 0 (a paced bus, so that frame times do not depend on when the
// host started the stream), or on that grid half a period late (a second camera, so that two
// cameras' frames never come at the same instant and their hosts see them in one order).
enum class FrameGrid { Free, OnPeriod, HalfPeriodLate };

class BulkPipe {
  public:
    explicit BulkPipe(FaultPlan& faults) : m_faults(faults) {}

    void SetSource(FrameSource* source) { m_source = source; }
    void SetStreaming(bool on, Time now, Duration period, FrameGrid grid = FrameGrid::Free);
    // One frame at now + after, then the stream stops without discarding it.
    void StreamOneFrame(Time now, Duration after);
    bool Streaming() const { return m_streaming; }
    std::optional<Time> NextFrameAt() const;
    // Makes every frame due by `now`; `period` spaces the next one. The number of frames
    // made (for the fault plan's unplug count).
    int ProduceDue(Time now, Duration period);

    // False for a transfer that is queued already.
    bool Submit(platform::usb::Transfer& transfer);
    void Cancel(platform::usb::Transfer& transfer);
    void ClearHalt();
    // Device reset, unplug: the stream stops and the frame in flight is gone.
    void Stop();
    // Completes every queued transfer with `status`.
    void FailQueued(platform::usb::backend::Status status);

    const PipeStats& Stats() const { return m_stats; }
    // The host has not queued again every transfer it keeps queued in this stream.
    bool HostBehind() const { return m_streaming && m_stats.queued < m_queuedHighWater; }
    // Frames the device's own buffer and the queued transfers would hold before one is lost.
    int CapacityFrames();
    // The host let the device go: what it kept queued no longer counts.
    void ForgetHost() { m_queuedHighWater = m_stats.queued; }

  private:
    struct Frame {
        bool present = false;
        bool rendered = false;
        std::uint64_t sequence = 0;
        Time time{};
        std::size_t size = 0;
        std::size_t sent = 0;
    };

    void Produce(Time time);
    // The first frame time of the stream's grid at or after `time`.
    Time OnGrid(Time time, Duration period) const;
    void Pump();
    void Discard();
    platform::usb::Transfer* PopFront();
    void Complete(platform::usb::Transfer& t, platform::usb::backend::Status status,
                  std::size_t bytes);

    FaultPlan& m_faults;
    FrameSource* m_source = nullptr;
    bool m_streaming = false;
    bool m_oneFrame = false;
    FrameGrid m_grid = FrameGrid::Free;
    std::uint64_t m_queuedHighWater = 0;  // the most transfers queued at once in this stream
    Time m_nextFrameAt{};
    std::uint64_t m_sequence = 0;
    Frame m_frame;
    std::vector<std::uint8_t> m_buffer;  // grows to the largest frame, never per frame
    platform::usb::Transfer* m_head = nullptr;
    platform::usb::Transfer* m_tail = nullptr;
    PipeStats m_stats;
};

}  // namespace simulator::usb
