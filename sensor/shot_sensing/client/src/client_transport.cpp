#include "client/client_transport.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/debug_log.h"
#include "platform/shared_memory.h"

namespace {

std::mutex g_clientMemoryMutex;
// Held until CloseClientSharedMemory, which the program never calls: the capture threads read
// the view without a lock, and a client may attach at any time.
std::unique_ptr<platform::SharedMemory> g_clientMemory;
std::atomic<unsigned char*> g_clientView{nullptr};
// Why the last try made no block; empty while there is one. Under g_clientMemoryMutex.
std::string g_clientMemoryProblem;

}  // namespace

std::string ClientSharedMemoryName() {
    return platform::SharedMemory::PerUserName(SENSOR_CLIENT_SHARED_MEMORY_NAME);
}

bool CreateClientSharedMemory() {
    std::lock_guard lock(g_clientMemoryMutex);
    if (g_clientMemory) return true;
    const std::string name = ClientSharedMemoryName();
    std::error_code error;
    auto memory =
        platform::SharedMemory::CreateOrOpen(name, SENSOR_CLIENT_SHARED_MEMORY_SIZE, error);
    if (!memory && error == std::errc::invalid_argument) {
        // Our own block, too small: a leftover of an earlier run or client. A client that
        // maps it would fault past its end, so it is made anew.
        std::error_code removeError;
        if (platform::SharedMemory::Remove(name, removeError)) {
            platform::debug_log::Printf("-> CreateClientSharedMemory %s - too small, replaced <-\n",
                                        name.c_str());
            memory =
                platform::SharedMemory::CreateOrOpen(name, SENSOR_CLIENT_SHARED_MEMORY_SIZE, error);
        }
    }
    if (!memory) {
        platform::debug_log::Printf("-> CreateClientSharedMemory %s - error : %s <-\n",
                                    name.c_str(), error.message().c_str());
        std::string problem = "no golf-client block " + platform::SharedMemory::SystemName(name) +
                              ": " + error.message();
        // Without the block no shot reaches the client: said once per cause, where the
        // operator looks, not only in the debug output.
        if (problem != g_clientMemoryProblem)
            std::fprintf(stderr, "Sorvane3: %s; no shot is reported to the golf client\n",
                         problem.c_str());
        g_clientMemoryProblem = std::move(problem);
        return false;
    }
    g_clientMemoryProblem.clear();
    g_clientMemory = std::move(memory);
    g_clientView.store(static_cast<unsigned char*>(g_clientMemory->Data()));
    return true;
}

void CloseClientSharedMemory() {
    std::lock_guard lock(g_clientMemoryMutex);
    g_clientView.store(nullptr);
    g_clientMemory.reset();
    g_clientMemoryProblem.clear();
}

std::string ClientSharedMemoryProblem() {
    std::lock_guard lock(g_clientMemoryMutex);
    return g_clientMemoryProblem;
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
