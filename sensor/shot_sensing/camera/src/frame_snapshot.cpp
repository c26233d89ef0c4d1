#include "camera/frame_snapshot.h"

#include <cstring>
#include <new>
#include <utility>

bool FrameSnapshot::Allocate(std::size_t bytes) {
    for (auto& own : m_own) own.reset(new (std::nothrow) unsigned char[bytes]());
    if (!m_own[0] || !m_own[1]) {
        for (auto& own : m_own) own.reset();
        return false;
    }
    m_bytes = bytes;
    m_latest.store(m_own[0].get());  // all zero until the first frame
    return true;
}

void FrameSnapshot::Publish(const unsigned char* frame) {
    if (!Allocated() || !frame) return;
    m_latest.store(frame);
    m_published.fetch_add(1, std::memory_order_release);
}

void FrameSnapshot::PrepareWrite(std::unique_ptr<unsigned char[]>& buffer) {
    if (!Allocated() || !buffer) return;
    const unsigned char* latest = m_latest.load();
    const unsigned char* held = m_held.load();
    if (buffer.get() != latest && buffer.get() != held) return;
    // At most one of the two others is the latest or held (the buffer itself is one of
    // them), so one of the own buffers is free. A reader that reads `held` now may let it
    // go meanwhile; that only means the exchange was not needed.
    for (auto& own : m_own) {
        if (own.get() == latest || own.get() == held) continue;
        std::swap(own, buffer);
        return;
    }
}

const unsigned char* FrameSnapshot::Hold() const {
    const unsigned char* frame = m_latest.load();
    for (;;) {
        m_held.store(frame);
        // Still the latest once held: the publisher sees the mark before it writes the
        // buffer again. A newer frame came meanwhile: hold that one instead.
        const unsigned char* latest = m_latest.load();
        if (latest == frame) return frame;
        frame = latest;
    }
}

bool FrameSnapshot::CopyLatest(unsigned char* out) const {
    return Read([&](const unsigned char* frame) { std::memcpy(out, frame, m_bytes); });
}
