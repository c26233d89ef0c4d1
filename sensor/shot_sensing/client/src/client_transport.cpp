#include "client/client_transport.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/debug_log.h"
#include "platform/shared_memory.h"

namespace dl = platform::debug_log;

namespace {

// The mapping, the check before each payload and the copy are one step under this lock: the
// two capture threads may both report, and the mapping is replaced when the client made the
// block anew.
std::mutex g_clientMemoryMutex;
std::unique_ptr<platform::SharedMemory> g_clientMemory;
// Why the last check found no sound block; empty while there is one.
std::string g_clientMemoryProblem;

std::string BlockPath() {
    std::error_code error;
    auto path = platform::SharedMemory::Path(SENSOR_CLIENT_SHARED_MEMORY_NAME, error);
    return path ? path->string() : SENSOR_CLIENT_SHARED_MEMORY_NAME;
}

// Said where the operator looks, not only in the debug output: without the block no shot
// reaches the client. // The check runs at each ready frame while there is none, so each cause is
// said once.
void SetProblem(const std::string& path, const std::error_code& error) {
    std::string problem = "no golf-client block " + path + ": " + error.message();
    if (problem == g_clientMemoryProblem) return;
    dl::Printf("-> CreateClientSharedMemory %s - error : %s <-\n", path.c_str(),
               error.message().c_str());
    std::fprintf(stderr, "Sorvane3: %s; no shot is reported to the golf client\n", problem.c_str());
    g_clientMemoryProblem = std::move(problem);
}

// The block's file as the path names it now, whole. Under g_clientMemoryMutex.
bool SoundBlockLocked() {
    std::error_code error;
    if (g_clientMemory) {
        const std::string path = g_clientMemory->FilePath().string();
        switch (g_clientMemory->Check()) {
            case platform::SharedMemory::Named::Same:
                // A client that shrank it keeps its own mapping good: sized back in place.
                if (g_clientMemory->EnsureWhole(error)) {
                    g_clientMemoryProblem.clear();
                    return true;
                }
                SetProblem(path, error);
                return false;
            case platform::SharedMemory::Named::Other:
                dl::Printf("-> CreateClientSharedMemory %s - made anew by the client, mapped <-\n",
                           path.c_str());
                break;
            case platform::SharedMemory::Named::None:
                dl::Printf("-> CreateClientSharedMemory %s - removed, made anew <-\n",
                           path.c_str());
                break;
        }
        g_clientMemory.reset();
    }
    g_clientMemory = platform::SharedMemory::CreateOrOpen(SENSOR_CLIENT_SHARED_MEMORY_NAME,
                                                          SENSOR_CLIENT_SHARED_MEMORY_SIZE, error);
    if (!g_clientMemory) {
        SetProblem(BlockPath(), error);
        return false;
    }
    g_clientMemoryProblem.clear();
    return true;
}

}  // namespace

std::filesystem::path ClientSharedMemoryPath() {
    std::error_code error;
    return platform::SharedMemory::Path(SENSOR_CLIENT_SHARED_MEMORY_NAME, error)
        .value_or(std::filesystem::path());
}

bool CreateClientSharedMemory() {
    std::lock_guard lock(g_clientMemoryMutex);
    return SoundBlockLocked();
}

void CloseClientSharedMemory() {
    std::lock_guard lock(g_clientMemoryMutex);
    g_clientMemory.reset();
    g_clientMemoryProblem.clear();
}

std::string ClientSharedMemoryProblem() {
    std::lock_guard lock(g_clientMemoryMutex);
    return g_clientMemoryProblem;
}

bool HasClientSharedMemory() {
    std::lock_guard lock(g_clientMemoryMutex);
    return g_clientMemory != nullptr;
}

bool WriteClientPayload(const void* data, std::size_t size) {
    if (size > SENSOR_CLIENT_SHARED_MEMORY_SIZE) return false;
    std::lock_guard lock(g_clientMemoryMutex);
    if (!SoundBlockLocked()) return false;
    if (g_clientMemory->Write(data, size)) return true;
    // Shrunk between the check and the copy: the next check sizes it back.
    dl::Printf("-> WriteClientPayload %s - the block shrank during the copy, not reported <-\n",
               g_clientMemory->FilePath().c_str());
    return false;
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
