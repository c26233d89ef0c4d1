/*
 * Simulates a camera's bulk IN endpoint: frames are scheduled on the bus clock, made from the
 * FrameSource when due, and copied into the host's queued transfers. ProduceDue turns elapsed time
 * into Produce calls. Produce keeps at most one frame in m_frame and calls Pump, which renders
 * that frame on first use and fills transfers from the head of a doubly linked queue built from
 * each Transfer's own links. Submit, Cancel and the fault plan's stalls and empty packets also act
 * on that queue, and each outcome is counted in m_stats.
 */
#include "bulk_pipe.h"

#include <algorithm>
#include <cstring>

namespace simulator::usb {

namespace {

using platform::usb::Transfer;
using platform::usb::backend::Status;
using Access = platform::usb::backend::TransferAccess;

// A pump that falls this far behind (a loaded machine) does not make up every frame it
// missed: a real sensor would have dropped them anyway.
constexpr int kCatchUpFrames = 4;
// Floor for every period and delay, so OnGrid and the catch-up division never divide by zero and
// the frame loop always moves forward.
constexpr Duration kShortestPeriod = std::chrono::microseconds(1);

}  // namespace

Time BulkPipe::OnGrid(Time time, Duration period) const {
    if (m_grid == FrameGrid::Free) return time;
    const Duration phase = m_grid == FrameGrid::HalfPeriodLate ? period / 2 : Duration{};
    // Rounds up to the next grid point. With a period of 10 ms, OnPeriod maps 23 ms to 30 ms and
    // 20 ms to 20 ms, and HalfPeriodLate (phase 5 ms) maps 23 ms to 25 ms.
    return (time - phase + period - Duration{1}) / period * period + phase;
}

void BulkPipe::SetStreaming(bool on, Time now, Duration period, FrameGrid grid) {
    // A pending single frame does not end this call early, so SetStreaming(true) during
    // StreamOneFrame turns it into a continuous stream.
    if (on == m_streaming && !m_oneFrame) return;
    m_oneFrame = false;
    m_streaming = on;
    m_grid = grid;
    // The high-water mark restarts from what is queued now, so HostBehind measures only this
    // stream.
    m_queuedHighWater = m_stats.queued;
    period = std::max(period, kShortestPeriod);
    if (on)
        m_nextFrameAt = OnGrid(now + period, period);
    else
        Discard();
}

void BulkPipe::StreamOneFrame(Time now, Duration after) {
    m_streaming = true;
    m_oneFrame = true;
    m_queuedHighWater = m_stats.queued;
    m_nextFrameAt = now + std::max(after, kShortestPeriod);
}

std::optional<Time> BulkPipe::NextFrameAt() const {
    if (!m_streaming) return std::nullopt;
    return m_nextFrameAt;
}

int BulkPipe::ProduceDue(Time now, Duration period) {
    period = std::max(period, kShortestPeriod);
    int made = 0;
    // Example: a period of 10 ms, the next frame at 0 and now at 100 ms. Ten frames are counted as
    // produced, dropped and late without being rendered, and the loop below makes the one at 100
    // ms. Sequence numbers still advance, so they keep matching time.
    if (m_streaming && !m_oneFrame && now - m_nextFrameAt > kCatchUpFrames * period) {
        auto missed = (now - m_nextFrameAt) / period;
        m_sequence += static_cast<std::uint64_t>(missed);
        m_stats.produced += static_cast<std::uint64_t>(missed);
        m_stats.dropped += static_cast<std::uint64_t>(missed);
        m_stats.late += static_cast<std::uint64_t>(missed);
        m_nextFrameAt += missed * period;
    }
    while (m_streaming && m_nextFrameAt <= now) {
        Produce(m_nextFrameAt);
        m_nextFrameAt = OnGrid(m_nextFrameAt + period, period);
        ++made;
        // A single frame ends the stream once it is made, and its data stays in m_frame to be
        // sent.
        if (m_oneFrame) m_streaming = m_oneFrame = false;
    }
    return made;
}

void BulkPipe::Produce(Time time) {
    // The sequence number is taken even for skipped or lost frames, so the gaps show the host what
    // was lost.
    std::uint64_t sequence = m_sequence++;
    ++m_stats.produced;
    if (m_faults.TakeSkippedFrame()) {
        ++m_stats.skipped;
        return;
    }
    if (m_frame.present) {
        if (m_frame.sent > 0) {  // the device is busy sending: the new frame is lost
            ++m_stats.dropped;
            return;
        }
        ++m_stats.dropped;  // never started: the newer frame takes its place
    }
    // Without a source, the frame is only counted as produced.
    if (!m_source) return;
    std::size_t size = m_source->FrameBytes();
    if (auto keep = m_faults.TakeFrameCut()) size = std::min(size, *keep);
    m_frame = Frame{true, false, sequence, time, size, 0};
    Pump();
}

bool BulkPipe::Submit(Transfer& transfer) {
    // A queued transfer is either the head or has a predecessor, so checking both also catches a
    // transfer that is alone in the queue.
    if (m_head == &transfer || Access::Prev(transfer)) return false;  // queued already
    ++m_stats.submitted;
    ++m_stats.queued;
    m_queuedHighWater = std::max(m_queuedHighWater, m_stats.queued);
    Access::Next(transfer) = nullptr;
    Access::Prev(transfer) = m_tail;
    if (m_tail)
        Access::Next(*m_tail) = &transfer;
    else
        m_head = &transfer;
    m_tail = &transfer;
    // May complete this transfer at once if a frame is waiting.
    Pump();
    return true;
}

int BulkPipe::CapacityFrames() {
    const std::size_t frameBytes = m_source ? m_source->FrameBytes() : 0;
    if (frameBytes == 0) return 0;
    std::size_t queuedBytes = 0;
    for (Transfer* t = m_head; t; t = Access::Next(*t)) queuedBytes += Access::Length(*t);
    // One frame fits in the device's buffer when it is empty, plus the whole frames the queued
    // bytes hold. For example, 1000-byte frames, 2500 queued bytes and no frame present give 1 + 2
    // = 3.
    return (m_frame.present ? 0 : 1) + static_cast<int>(queuedBytes / frameBytes);
}

void BulkPipe::Cancel(Transfer& transfer) {
    // A transfer that is not in the queue is left alone.
    for (Transfer* t = m_head; t; t = Access::Next(*t)) {
        if (t != &transfer) continue;
        Transfer* prev = Access::Prev(*t);
        Transfer* next = Access::Next(*t);
        if (prev)
            Access::Next(*prev) = next;
        else
            m_head = next;
        if (next)
            Access::Prev(*next) = prev;
        else
            m_tail = prev;
        Access::Next(*t) = Access::Prev(*t) = nullptr;
        --m_stats.queued;
        Complete(*t, Status::Cancelled, 0);
        return;
    }
}

void BulkPipe::ClearHalt() {
    m_faults.ClearStall();
    // Only a partly sent frame is thrown away; an unsent frame still starts from its first byte.
    if (m_frame.present && m_frame.sent > 0) Discard();
}

void BulkPipe::Stop() {
    m_streaming = m_oneFrame = false;
    Discard();
}

void BulkPipe::FailQueued(Status status) {
    while (Transfer* t = PopFront()) Complete(*t, status, 0);
}

void BulkPipe::Discard() {
    if (m_frame.present && m_frame.sent > 0)
        ++m_stats.discarded;
    else if (m_frame.present)
        ++m_stats.dropped;
    m_frame = Frame{};
}

Transfer* BulkPipe::PopFront() {
    Transfer* t = m_head;
    if (!t) return nullptr;
    m_head = Access::Next(*t);
    if (m_head)
        Access::Prev(*m_head) = nullptr;
    else
        m_tail = nullptr;
    Access::Next(*t) = Access::Prev(*t) = nullptr;
    --m_stats.queued;
    return t;
}

void BulkPipe::Complete(Transfer& t, Status status, std::size_t bytes) {
    platform::usb::backend::Complete(t, status, bytes);
}

void BulkPipe::Pump() {
    while (m_head) {
        // The endpoint answers a poll at once when it is halted or sends a zero-length packet.
        if (m_faults.TakeStall()) {
            Complete(*PopFront(), Status::Stall, 0);
            continue;
        }
        if (m_faults.TakeEmptyTransfer()) {
            Complete(*PopFront(), Status::Completed, 0);
            continue;
        }
        // Transfers wait in the queue until a frame exists.
        if (!m_frame.present) return;
        if (!m_frame.rendered) {
            if (m_buffer.size() < m_frame.size) m_buffer.resize(m_frame.size);
            m_source->RenderFrame(std::span(m_buffer.data(), m_frame.size), m_frame.sequence,
                                  m_frame.time);
            m_frame.rendered = true;
        }
        Transfer& t = *PopFront();
        std::size_t room = Access::Length(t);
        // A transfer never spans two frames: it takes at most what is left, so a short last piece
        // ends the frame. A frame cut to zero bytes ends at once with a zero-length completion.
        std::size_t n = std::min(room, m_frame.size - m_frame.sent);
        if (n > 0) std::memcpy(Access::Buffer(t), m_buffer.data() + m_frame.sent, n);
        m_frame.sent += n;
        bool frameEnded = m_frame.sent == m_frame.size;
        if (frameEnded) {
            ++m_stats.sent;
            m_frame = Frame{};
        }
        Complete(t, Status::Completed, n);
    }
}

}  // namespace simulator::usb
