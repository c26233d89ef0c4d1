#pragma once
// The latest frame of a camera as the threads beside its capture thread see it: the panels,
// the click searches of the check points and the reference image read a whole frame that the
// capture thread published, never the buffer it is reading the next frame into.
//
// Three frame slots: the capture thread fills its own slot and swaps it with the middle one;
// a reader swaps its slot with the middle one when that holds a newer frame, then reads at
// leisure. The capture thread never waits for a reader and a reader never waits for the
// capture thread; readers wait only for each other.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class FrameSnapshot {
  public:
    // Three zeroed frames of `bytes` each; once, before the first Publish or Read (the camera
    // object's first open). False without memory.
    bool Allocate(std::size_t bytes);
    bool Allocated() const { return m_frames != nullptr; }
    std::size_t FrameBytes() const { return m_bytes; }

    // Copies the frame in and makes it the latest. One publisher at a time.
    void Publish(const unsigned char* frame);
    // How many frames were published so far.
    std::uint64_t PublishedCount() const { return m_published.load(std::memory_order_acquire); }

    // Calls read(frame) with the latest published frame (all zero before the first), which
    // stays as it is until read returns. False, without calling, before Allocate.
    template <typename Reader>
    bool Read(Reader&& read) const {
        if (!m_frames) return false;
        std::lock_guard lock(m_readMutex);
        const unsigned char* frame = TakeLatest();
        read(static_cast<const unsigned char*>(frame));
        return true;
    }
    // Copies the latest frame into `out` (FrameBytes() bytes).
    bool CopyLatest(unsigned char* out) const;

  private:
    static constexpr unsigned kFresh = 4;  // the middle slot holds a frame no reader has taken

    // Under m_readMutex: the reader's slot, after taking a fresher middle slot.
    const unsigned char* TakeLatest() const;
    unsigned char* Slot(unsigned index) const { return m_frames.get() + index * m_bytes; }

    std::unique_ptr<unsigned char[]> m_frames;
    std::size_t m_bytes = 0;
    std::mutex m_publishMutex;
    unsigned m_publishSlot = 0;                 // under m_publishMutex
    mutable std::atomic<unsigned> m_middle{1};  // slot index, with kFresh once published
    mutable std::mutex m_readMutex;
    mutable unsigned m_readSlot = 2;  // under m_readMutex
    std::atomic<std::uint64_t> m_published{0};
};
