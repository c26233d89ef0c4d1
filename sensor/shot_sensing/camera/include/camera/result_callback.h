#pragma once
// The result slots of a camera object. The main window puts a callback into a slot on its
// user-interface thread; the capture thread calls it with each shot record (and, on the main
// camera, with the club type the detection found). A callback carries the context its
// receiver needs, so that no receiver needs a global to find its object.
#include <mutex>

struct SensorShotRecord;

// The record lives only for the call, so the receiver copies what it keeps; the call runs on
// the capture thread and must not wait for the user-interface thread, which may itself be
// waiting for the capture thread to end.
struct ShotResultCallback {
    void* context = nullptr;
    void (*onResult)(void* context, const SensorShotRecord* record) = nullptr;
};

class ResultCallbackSlot {
  public:
    // Replaces the callback (an empty one empties the slot). A call that is under way goes on
    // with the callback it took.
    void Set(ShotResultCallback callback);
    ShotResultCallback Get() const;
    // Calls the callback with the record; false, and nothing called, when the slot is empty.
    bool Call(const SensorShotRecord& record) const;

  private:
    mutable std::mutex m_mutex;
    ShotResultCallback m_callback;
};
