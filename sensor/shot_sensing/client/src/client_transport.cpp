#include "client/client_transport.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/debug_log.h"
#include "platform/shared_memory.h"

namespace {

std::mutex g_clientMemoryMutex;
// Held until CloseClientSharedMemory, which the program never calls: the capture threads read
// the view without a lock, and a client may attach at any time.
std::unique_ptr<platform::SharedMemory> g_clientMemory;
std::atomic<unsigned char*> g_clientView{nullptr};

}  // namespace

bool CreateClientSharedMemory() {
    std::lock_guard lock(g_clientMemoryMutex);
    if (g_clientMemory) return true;
    std::error_code error;
    auto memory = platform::SharedMemory::CreateOrOpen(SENSOR_CLIENT_SHARED_MEMORY_NAME,
                                                       SENSOR_CLIENT_SHARED_MEMORY_SIZE, error);
    if (!memory) {
        platform::debug_log::Printf("-> CreateClientSharedMemory %s - error : %s <-\n",
                                    SENSOR_CLIENT_SHARED_MEMORY_NAME, error.message().c_str());
        return false;
    }
    g_clientMemory = std::move(memory);
    g_clientView.store(static_cast<unsigned char*>(g_clientMemory->Data()));
    return true;
}

void CloseClientSharedMemory() {
    std::lock_guard lock(g_clientMemoryMutex);
    g_clientView.store(nullptr);
    g_clientMemory.reset();
}

unsigned char* ClientSharedMemoryView() {
    return g_clientView.load();
}

bool WriteClientPayload(const void* data, std::size_t size) {
    unsigned char* view = ClientSharedMemoryView();
    if (!view || size > SENSOR_CLIENT_SHARED_MEMORY_SIZE) return false;
    std::memcpy(view, data, size);
    return true;
}

bool PostToClient(SensorClientCode code, std::int64_t lParam) {
    auto window = platform::winmsg::FindWindow(SENSOR_CLIENT_WINDOW_TITLE);
    if (!window) return false;
    return platform::winmsg::PostMessage(*window, SENSOR_CLIENT_MESSAGE,
                                         static_cast<std::uint64_t>(code), lParam);
}

platform::winmsg::SendResult SendToClient(SensorClientCode code, std::int64_t lParam) {
    auto window = platform::winmsg::FindWindow(SENSOR_CLIENT_WINDOW_TITLE);
    if (!window) return {platform::winmsg::SendStatus::NoWindow, 0};
    return platform::winmsg::SendMessage(*window, SENSOR_CLIENT_MESSAGE,
                                         static_cast<std::uint64_t>(code), lParam);
}
