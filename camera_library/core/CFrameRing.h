#pragma once
// Two frame slots between a camera's capture worker (the writer) and the thread that reads
// its frames.
//
// The writer never blocks on the reader: a frame that finds both slots queued is dropped and
// the two older frames stay. A frame given as a plain pointer is copied into a slot or out of
// it outside the lock; the lock guards only the indices, the count and the copy flags. A
// frame given in a buffer of the slots' own size is not copied at all: the buffer and the
// slot exchange their memory, so the writer and the reader each hold a slot for a few
// instructions rather than for a frame's copy. The reader waits for the ring to go from
// empty to one frame. Nothing is allocated after construction; the slots are zero pages until
// frames fill them.
//
// Close wakes every waiting reader with false and refuses later reads and writes; the
// destructor closes the ring and waits until no reader or writer is inside it before it
// frees the slots. The owner must not call in once destruction has begun.
//
// A reader's wait runs out on the process's clock. The reader is the process clock's consumer
// of the ring's frames: a paced clock (the simulated bus) lets no time pass while a frame waits
// for the reader or the reader works on one, so a reader that falls behind sees every frame.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/ZeroedBuffer.h"
#include "platform/clock.h"

class CFrameRing {
  public:
    // A timeout of this value (or more) waits without limit.
    static constexpr unsigned long kWaitForever = 0xFFFFFFFFUL;

    explicit CFrameRing(int slotSize);
    ~CFrameRing();
    CFrameRing(const CFrameRing&) = delete;
    CFrameRing& operator=(const CFrameRing&) = delete;

    // Queues a copy of length bytes. False (not queued) when frame is null, length is
    // negative or larger than a slot, both slots are queued, another write is in progress,
    // or the ring is closed.
    bool WriteFrame(const unsigned char* frame, int length);
    // Queues the first length bytes of frame as WriteFrame does; a frame of SlotSize() bytes
    // is exchanged with the free slot rather than copied: once queued, frame holds that
    // slot's memory (an earlier frame's bytes). Refused, frame stays as it was.
    bool WriteFrame(ZeroedBuffer<unsigned char>& frame, int length);

    // Copies length bytes of the oldest queued frame into dst and releases its slot, waiting
    // up to timeoutMs for a frame (0: not at all). False when no frame came in time, the ring
    // was closed, or length is negative or larger than a slot (dst untouched).
    bool ReadFrame(unsigned char* dst, int length, unsigned long timeoutMs);
    // As ReadFrame; a dst of SlotSize() bytes is exchanged with the oldest queued slot rather
    // than copied into, so its bytes past length are an earlier frame's.
    bool ReadFrame(ZeroedBuffer<unsigned char>& dst, int length, unsigned long timeoutMs);

    // Copies the first length bytes of the oldest queued frame into dst and leaves the frame
    // queued, waiting up to timeoutMs for one as ReadFrame does. False as ReadFrame.
    bool PeekFrame(unsigned char* dst, int length, unsigned long timeoutMs);

    // Drops every queued frame. Waits for a copy in progress, so that the next write never
    // lands in a slot that is still being read.
    void Clear();
    // The reader is done until it reads again (it stops the capture): what is queued or still
    // comes holds no paced clock meanwhile, so the stop's own waits can run out.
    void LetReaderGo();

    // The capture worker found its device gone: a read that finds no frame queued fails at
    // once, and waiting readers wake with false, until the source is back (false).
    void SetSourceGone(bool gone);
    bool IsSourceGone() const;

    // Wakes waiting readers with false; every later read and write is refused.
    void Close();
    bool IsClosed() const;

    int SlotSize() const { return m_slotSize; }
    // Names the ring's frames in a paced clock's report of its waits (the camera's USB
    // product id).
    void SetConsumerTag(std::uint32_t tag) { m_reader.SetTag(tag); }
    // Readers inside ReadFrame (waiting or copying); lets an owner see that one is waiting.
    int ReadersInside() const;

  private:
    // Counts a thread waiting on m_changed for as long as it waits (made and destroyed under
    // m_lock).
    class Waiting {
      public:
        explicit Waiting(int& waiters) : m_waiters(waiters) { ++m_waiters; }
        ~Waiting() { --m_waiters; }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

      private:
        int& m_waiters;
    };

    // The write and the read around what moves the frame (a copy or an exchange), which runs
    // outside the lock on the slot passed to it.
    template <class Fill>
    bool Write(int length, Fill fill);
    template <class Drain>
    bool Read(int length, unsigned long timeoutMs, Drain drain);
    bool Exchangeable(const ZeroedBuffer<unsigned char>& buffer) const {
        return buffer.get() != nullptr && buffer.size() == static_cast<std::size_t>(m_slotSize);
    }

    // Wakes whoever waits on m_changed; called under m_lock after every change.
    void NotifyWaiters();
    // Waits (under `lock`) up to timeoutMs until a frame is queued and no copy runs out of it;
    // false on a timeout or a closed ring. The reader comes for a frame: it tells its consumer.
    bool WaitForFrame(std::unique_lock<std::mutex>& lock, unsigned long timeoutMs);

    ZeroedBuffer<unsigned char> m_slot[2];
    const int m_slotSize;

    mutable std::mutex m_lock;
    // Signalled when the ring goes from empty to one frame, when a copy ends and on close.
    std::condition_variable m_changed;
    int m_writeIndex = 0;
    int m_readIndex = 0;
    int m_readyCount = 0;
    bool m_closed = false;
    bool m_sourceGone = false;
    bool m_reading = false;  // a reader is copying out of slot[m_readIndex]
    bool m_writing = false;  // the writer is copying into slot[m_writeIndex]
    int m_readersInside = 0;
    int m_waiters = 0;  // threads waiting on m_changed
    // Writers sending a wake-up on m_changed after they left the lock.
    std::atomic<int> m_notifying{0};
    platform::clock::Consumer m_reader;  // what the reader has, reported under m_lock
};
