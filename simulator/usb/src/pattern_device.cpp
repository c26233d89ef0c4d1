/*
 * A simulated USB device that streams synthetic frames, each starting with its sequence number in
 * up to 8 little-endian bytes and followed by a pattern that repeats every 256 bytes. It registers
 * itself as its own frame source, so the base device asks it for the frame size, the frame period
 * and each frame's contents. Vendor requests start and stop streaming and store or return a
 * scratch buffer. Frame size, frame period and streaming can also be set directly, each under the
 * device lock.
 */
#include "simulator/usb/pattern_device.h"

#include <algorithm>
#include <cstring>

namespace simulator::usb {

PatternDevice::PatternDevice(DeviceInfo info, std::size_t frameBytes, Duration framePeriod)
    : SimDevice(std::move(info)), m_frameBytes(frameBytes), m_framePeriod(framePeriod) {
    SetFrameSource(this);
    OnRequest(kStartStreaming, [this](VendorCall&) {
        SetStreaming(true);
        return true;
    });
    OnRequest(kStopStreaming, [this](VendorCall&) {
        SetStreaming(false);
        return true;
    });
    OnRequest(kWriteScratch, [this](VendorCall& call) {
        if (call.direction != Direction::Out) return false;
        m_scratch.assign(call.data.begin(), call.data.end());
        return true;
    });
    OnRequest(kReadScratch, [this](VendorCall& call) {
        if (call.direction != Direction::In) return false;
        // The reply is the smaller of the host's buffer and the stored scratch; a 64-byte request
        // with 10 bytes stored returns 10.
        call.replyLength = std::min(call.data.size(), m_scratch.size());
        std::copy_n(m_scratch.begin(), call.replyLength, call.data.begin());
        return true;
    });
}

void PatternDevice::SetFrameBytes(std::size_t bytes) {
    auto lock = Lock();
    m_frameBytes = bytes;
}

void PatternDevice::SetFramePeriod(Duration period) {
    auto lock = Lock();
    m_framePeriod = period;
}

void PatternDevice::Stream(bool on) {
    auto lock = Lock();
    SetStreaming(on);
}

std::uint64_t PatternDevice::SequenceOf(const std::uint8_t* frame) {
    std::uint64_t sequence = 0;
    // Reads the first 8 bytes as little-endian, the reverse of what RenderFrame writes, so the
    // frame must hold at least 8 bytes.
    for (int i = 7; i >= 0; --i) sequence = (sequence << 8) | frame[i];
    return sequence;
}

Duration PatternDevice::FramePeriod() {
    return m_framePeriod;
}

std::size_t PatternDevice::FrameBytes() {
    return m_frameBytes;
}

void PatternDevice::RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence, Time) {
    // A frame shorter than 8 bytes carries only the low bytes of the sequence and no pattern.
    std::size_t head = std::min<std::size_t>(frame.size(), 8);
    for (std::size_t i = 0; i < head; ++i)
        frame[i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    // The pattern repeats every 256 bytes: write one period, then copy what is written
    // onward in doubling blocks, so a frame costs about one memory pass.
    std::uint8_t* out = frame.data();
    std::size_t end = frame.size();
    std::size_t period = std::min<std::size_t>(end, head + 256);
    for (std::size_t i = head; i < period; ++i) out[i] = PatternByte(sequence, i);
    // Each copy lands a multiple of 256 bytes past the start and never overlaps its source. With
    // end 1000 and head 8: 256 bytes are written, then 256 are copied to 264, then 480 to 520, and
    // the loop stops at done 1024.
    for (std::size_t done = period - head; head + done < end; done *= 2)
        std::memcpy(out + head + done, out + head, std::min(done, end - head - done));
}

}  // namespace simulator::usb
