#pragma once
// The client shared memory for one test: what the test or its cameras made or opened is closed
// and its name removed when the test ends, so that the next test, in this process or another,
// makes a live block of its own. A member after the shared-memory suffix and before the cameras
// and the golf-client peer, so that it ends after them and while the suffix still applies.
#include <unistd.h>

#include <string>
#include <system_error>

#include "client/client_transport.h"
#include "platform/shared_memory.h"

namespace camera_test {

class ScopedClientMemory {
  public:
    ScopedClientMemory() = default;
    ~ScopedClientMemory() { End(); }
    ScopedClientMemory(const ScopedClientMemory&) = delete;
    ScopedClientMemory& operator=(const ScopedClientMemory&) = delete;

    // Closes this process's view and removes the name now.
    static void End() {
        CloseClientSharedMemory();
        std::error_code ignored;
        platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
    }

    // Puts a block of another user under the client block's name, as only the superuser can
    // in the user's own window directory. False, with nothing left behind, where this process
    // may not give a file away.
    static bool PlantForeignBlock() {
        std::error_code error;
        const char* name = SENSOR_CLIENT_SHARED_MEMORY_NAME;
        if (!platform::SharedMemory::CreateOrOpen(name, SENSOR_CLIENT_SHARED_MEMORY_SIZE, error))
            return false;
        if (::chown(ClientSharedMemoryPath().c_str(), 65534, 65534) == 0) return true;
        platform::SharedMemory::Remove(name, error);
        return false;
    }
};

}  // namespace camera_test
