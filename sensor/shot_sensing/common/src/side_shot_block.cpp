/*
 * Every method holds the one mutex; Publish wakes all waiters only after releasing it, and the
 * waits test IsComplete, so neither an incomplete publication nor a spurious wake ends them.
 */
#include "common/side_shot_block.h"

void SideShotBlock::Publish(const SideShotValues& values) {
    {
        std::lock_guard lock(m_mutex);
        m_values.speed = values.speed;
        m_values.HAngle = values.HAngle;
        values.ballArea.CopyTo(m_values.ballArea);
    }
    m_published.notify_all();
}

void SideShotBlock::Empty() {
    std::lock_guard lock(m_mutex);
    m_values.speed = SHOT_NO_VALUE;
    m_values.HAngle = SHOT_NO_VALUE;
    m_values.ballArea.Set(0, 0, 0, 0);
}

bool SideShotBlock::TakeIfComplete(SideShotValues& values) {
    std::lock_guard lock(m_mutex);
    if (!m_values.IsComplete()) return false;
    // Copy and emptying happen under one lock, so a second reader of the same publication finds
    // the block empty.
    values = m_values;
    m_values.speed = SHOT_NO_VALUE;
    m_values.HAngle = SHOT_NO_VALUE;
    m_values.ballArea.Set(0, 0, 0, 0);
    return true;
}

SideShotValues SideShotBlock::Peek() const {
    std::lock_guard lock(m_mutex);
    return m_values;
}

bool SideShotBlock::WaitUntilComplete(std::chrono::microseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_published.wait_for(lock, timeout, [this] { return m_values.IsComplete(); });
}
