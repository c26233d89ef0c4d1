#include "camera/frame_snapshot.h"

#include <cstring>
#include <new>

bool FrameSnapshot::Allocate(std::size_t bytes) {
    m_frames.reset(new (std::nothrow) unsigned char[3 * bytes]());
    m_bytes = m_frames ? bytes : 0;
    return m_frames != nullptr;
}

void FrameSnapshot::Publish(const unsigned char* frame) {
    if (!m_frames || !frame) return;
    std::lock_guard lock(m_publishMutex);
    std::memcpy(Slot(m_publishSlot), frame, m_bytes);
    // Release: a reader that takes this slot sees the whole copy. Acquire: the slot handed
    // back was let go by the reader that read it last.
    const unsigned previous = m_middle.exchange(m_publishSlot | kFresh, std::memory_order_acq_rel);
    m_publishSlot = previous & ~kFresh;
    m_published.fetch_add(1, std::memory_order_release);
}

const unsigned char* FrameSnapshot::TakeLatest() const {
    if (m_middle.load(std::memory_order_relaxed) & kFresh) {
        // Only readers clear the fresh mark, so the slot taken here is always the newest.
        const unsigned fresh = m_middle.exchange(m_readSlot, std::memory_order_acq_rel);
        m_readSlot = fresh & ~kFresh;
    }
    return Slot(m_readSlot);
}

bool FrameSnapshot::CopyLatest(unsigned char* out) const {
    return Read([&](const unsigned char* frame) { std::memcpy(out, frame, m_bytes); });
}
