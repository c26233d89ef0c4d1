#pragma once
// The latest frame of a camera as the threads beside its capture thread see it: the panels,
// the click searches of the check points and the reference image read a whole frame that the
// capture thread published, never the buffer it is reading the next frame into.
//
// Publishing copies nothing: the latest frame is the capture thread's own buffer, which it
// only reads until it means to write that buffer again (the next frame read into it, a
// clear). Before it does, it asks here (PrepareWrite): a buffer that a reader holds, or may
// still take because it is the latest, is exchanged for one of the snapshot's own two, and
// the readers keep the old one. So the capture thread never waits for a reader and never
// copies a frame for one; a reader never waits for the capture thread, only for other
// readers.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class FrameSnapshot {
  public:
    // Two zeroed frames of `bytes` each, the snapshot's own; once, before the first Publish
    // or Read (the camera object's first open). Every buffer given to Publish and
    // PrepareWrite has this size. False without memory.
    bool Allocate(std::size_t bytes);
    // Any thread: the own buffers move between the publisher's calls, the latest is atomic.
    bool Allocated() const { return m_latest.load() != nullptr; }
    std::size_t FrameBytes() const { return m_bytes; }

    // Makes the frame the latest. The publisher leaves the buffer as it is from now on until
    // it calls PrepareWrite with it. One publisher at a time.
    void Publish(const unsigned char* frame);
    // Call before writing a buffer that may have been published. When a reader holds it or
    // may still take it, `buffer` comes back as a buffer of the snapshot's own (its content
    // left as it is, which the publisher should not count on) that no reader sees, and the
    // snapshot keeps the old one for its readers. Otherwise `buffer` stays as it is.
    void PrepareWrite(std::unique_ptr<unsigned char[]>& buffer);
    // The snapshot's own buffers, which PrepareWrite may hand out. The publisher's thread, or
    // once it has stopped.
    std::array<const unsigned char*, 2> OwnBuffers() const {
        return {m_own[0].get(), m_own[1].get()};
    }
    // How many frames were published so far.
    std::uint64_t PublishedCount() const { return m_published.load(std::memory_order_acquire); }

    // Calls read(frame) with the latest published frame (all zero before the first), which
    // stays as it is until read returns. False, without calling, before Allocate.
    template <typename Reader>
    bool Read(Reader&& read) const {
        if (!Allocated()) return false;
        std::lock_guard lock(m_readMutex);
        read(Hold());
        m_held.store(nullptr, std::memory_order_release);
        return true;
    }
    // Copies the latest frame into `out` (FrameBytes() bytes).
    bool CopyLatest(unsigned char* out) const;

  private:
    // Under m_readMutex: the latest frame, marked as held so that the publisher leaves it.
    const unsigned char* Hold() const;

    // The publisher's alone once allocated.
    std::array<std::unique_ptr<unsigned char[]>, 2> m_own;
    std::size_t m_bytes = 0;
    // The latest frame, and the one a reader reads. Every access is sequentially consistent:
    // a reader marks a frame as held and then checks that it is still the latest, the
    // publisher moves the latest on and then checks what is held, so one of the two always
    // sees the other.
    std::atomic<const unsigned char*> m_latest{nullptr};
    mutable std::atomic<const unsigned char*> m_held{nullptr};
    mutable std::mutex m_readMutex;
    std::atomic<std::uint64_t> m_published{0};
};
