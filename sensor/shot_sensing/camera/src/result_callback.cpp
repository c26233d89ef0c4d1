#include "camera/result_callback.h"

void ResultCallbackSlot::Set(ShotResultCallback callback) {
    std::lock_guard lock(m_mutex);
    m_callback = callback;
}

ShotResultCallback ResultCallbackSlot::Get() const {
    std::lock_guard lock(m_mutex);
    return m_callback;
}

bool ResultCallbackSlot::Call(const SensorShotRecord& record) const {
    // Called outside the lock: the receiver may set a slot itself.
    const ShotResultCallback callback = Get();
    if (!callback.onResult) return false;
    callback.onResult(callback.context, &record);
    return true;
}
