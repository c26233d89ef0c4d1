#pragma once
// The frame faults a simulated camera injects on request of a test, and the split of a frame
// the bus asks for into this frame's image and, on a torn frame, the tail of the one before.
// Each camera has its own kinds of fault (an enum with a `Torn`) and marks its frames itself.
// Not thread-safe: the camera calls it under its device lock.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace simulator::usb {

template <typename Fault>
class FrameFaults {
  public:
    // The parts of one frame: `body` empty where the frame cannot hold a whole image (it is
    // zeroed then); `fault` set on a frame the injected fault strikes.
    struct Parts {
        std::span<std::uint8_t> body;
        std::span<std::uint8_t> tail;
        std::optional<Fault> fault;
    };

    // The next `frames` frames carry `fault`.
    void Inject(Fault fault, int frames) {
        m_fault = fault;
        m_frames = std::max(0, frames);
    }

    // A torn frame starts with the tail of the one before: one row more than a whole frame.
    std::size_t FrameBytes(std::size_t clean, std::size_t rowBytes) const {
        if (m_frames > 0 && m_fault == Fault::Torn)
            return clean + std::max<std::size_t>(4, rowBytes);
        return clean;
    }

    // Splits a frame of at least `clean` bytes and uses up a fault on it; the tail is filled
    // with the last pixels of the frame before, the camera adds its end marks.
    Parts Split(std::span<std::uint8_t> frame, std::size_t clean) {
        if (clean < 8 || frame.size() < clean) {
            std::fill(frame.begin(), frame.end(), std::uint8_t{0});
            return {};
        }
        Parts parts;
        parts.body = frame.last(clean);
        parts.tail = frame.first(frame.size() - clean);
        if (m_frames > 0 && (m_fault != Fault::Torn || !parts.tail.empty())) {
            --m_frames;
            parts.fault = m_fault;
        }
        std::fill(parts.tail.begin(), parts.tail.end(), std::uint8_t{0x55});
        return parts;
    }

  private:
    Fault m_fault{};
    int m_frames = 0;
};

}  // namespace simulator::usb
