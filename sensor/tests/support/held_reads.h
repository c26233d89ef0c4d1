#pragma once
// Frame reads of the stand-in camera library held until the test lets them go, as on a camera
// that sends nothing: the capture loop stays in its read. The hold's state lives as long as a
// read may still use it, so a loop that reads on after the test is safe; reads of the other
// cameras, and every read once let go, are the library's default ones.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "fake_camera_library.h"

namespace fake_camera {

class HeldReads {
  public:
    // Installs the library's read handler: from now on every read of a camera index in
    // `indices` waits until Release.
    explicit HeldReads(std::vector<int> indices) {
        Library::Get().SetReadHandler(
            [state = m_state, indices = std::move(indices)](int index, unsigned char* buffer,
                                                            std::int32_t size, int) {
                if (std::find(indices.begin(), indices.end(), index) != indices.end()) {
                    std::unique_lock lock(state->mutex);
                    if (!state->released) {
                        ++state->held;
                        state->changed.notify_all();
                        state->changed.wait(lock, [&] { return state->released; });
                    }
                }
                return Library::Get().DefaultRead(index, buffer, size);
            });
    }
    ~HeldReads() { Release(); }
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;

    // Waits until `count` reads are held (at most 10 s).
    bool WaitUntilHeld(int count) {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::seconds(10),
                                         [&] { return m_state->held >= count; });
    }
    // Every held read returns, and no read is held again.
    void Release() {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int held = 0;
        bool released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace fake_camera
