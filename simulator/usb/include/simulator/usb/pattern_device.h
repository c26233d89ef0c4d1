#pragma once
// A small device that proves the mechanics of the simulated bus: it streams frames of a
// known pattern at a set rate and keeps a scratch buffer for vendor requests.
//
// Requests: kStartStreaming / kStopStreaming (out, no data); kWriteScratch (out, up to
// 4096 bytes) and kReadScratch (in: the scratch buffer as last written).
// Frame n: bytes 0-7 hold n (little-endian), byte i >= 8 holds PatternByte(n, i).
#include <cstdint>
#include <vector>

#include "simulator/usb/sim_device.h"

namespace simulator::usb {

class PatternDevice : public SimDevice, private FrameSource {
  public:
    static constexpr std::uint8_t kStartStreaming = 0xA9;
    static constexpr std::uint8_t kStopStreaming = 0xAA;
    static constexpr std::uint8_t kWriteScratch = 0x10;
    static constexpr std::uint8_t kReadScratch = 0x11;

    explicit PatternDevice(DeviceInfo info, std::size_t frameBytes = 4096,
                           Duration framePeriod = std::chrono::milliseconds(10));

    void SetFrameBytes(std::size_t bytes);
    void SetFramePeriod(Duration period);
    // Starts or stops the stream as the requests do.
    void Stream(bool on);

    static constexpr std::uint8_t PatternByte(std::uint64_t sequence, std::size_t offset) {
        return static_cast<std::uint8_t>(sequence * 7 + offset);
    }
    // The sequence number in a frame's first bytes.
    static std::uint64_t SequenceOf(const std::uint8_t* frame);

  private:
    Duration FramePeriod() override;
    std::size_t FrameBytes() override;
    void RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence, Time time) override;

    std::size_t m_frameBytes;
    Duration m_framePeriod;
    std::vector<std::uint8_t> m_scratch;
};

}  // namespace simulator::usb
