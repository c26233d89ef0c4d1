#include "platform/usb/completion_priority.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "kit_state.h"

namespace platform::usb {

namespace {

constexpr int kLevels = 100;

// How many holders ask for each priority, and the highest asked for. The backend is told
// under the same lock, so that two changes reach it in the order they were counted.
struct Holders {
    std::mutex mutex;
    std::array<int, kLevels> count{};
    int highest = 0;
};

// Never destroyed: a camera object may withdraw its claim during the process's exit.
Holders& TheHolders() {
    static Holders* holders = new Holders;
    return *holders;
}

int Level(int priority) {
    return std::clamp(priority, 0, kLevels - 1);
}

}  // namespace

CompletionPriority::~CompletionPriority() {
    Set(0);
}

void CompletionPriority::Set(int realtimePriority) {
    const int wanted = Level(realtimePriority);
    if (wanted == m_priority) return;
    Holders& h = TheHolders();
    std::lock_guard lock(h.mutex);
    if (m_priority > 0) --h.count[static_cast<std::size_t>(m_priority)];
    if (wanted > 0) ++h.count[static_cast<std::size_t>(wanted)];
    m_priority = wanted;
    int highest = kLevels - 1;
    while (highest > 0 && h.count[static_cast<std::size_t>(highest)] == 0) --highest;
    if (highest == h.highest) return;
    h.highest = highest;
    if (backend::Backend* b = detail::ActiveBackend()) b->SetCompletionPriority(highest);
}

int CompletionThreadPriority() {
    Holders& h = TheHolders();
    std::lock_guard lock(h.mutex);
    return h.highest;
}

}  // namespace platform::usb
