#pragma once
// What the result callbacks of camera objects got, in the order they were called, with the
// name of the slot each came through. Every slot's callback carries its own entry of the
// recorder as its context. Stop the cameras before the recorder goes.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "camera/result_callback.h"
#include "sorvane/client_link.h"

namespace camera_test {

class ResultRecorder {
  public:
    struct Result {
        std::string slot;
        SensorShotRecord record;
    };

    // A callback whose records count as the slot's.
    ShotResultCallback Callback(const std::string& slot = "") {
        std::lock_guard lock(m_mutex);
        m_slots.push_back({this, slot});
        return {&m_slots.back(), &OnResult};
    }

    std::vector<Result> Results() const {
        std::lock_guard lock(m_mutex);
        return m_results;
    }
    std::vector<SensorShotRecord> Records() const {
        std::lock_guard lock(m_mutex);
        std::vector<SensorShotRecord> records;
        for (const Result& result : m_results) records.push_back(result.record);
        return records;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_results.clear();
    }

  private:
    struct Slot {
        ResultRecorder* recorder;
        std::string name;
    };

    static void OnResult(void* context, const SensorShotRecord* record) {
        const Slot& slot = *static_cast<const Slot*>(context);
        std::lock_guard lock(slot.recorder->m_mutex);
        slot.recorder->m_results.push_back({slot.name, *record});
    }

    mutable std::mutex m_mutex;
    std::deque<Slot> m_slots;  // a deque keeps each slot where its callback points
    std::vector<Result> m_results;
};

}  // namespace camera_test
