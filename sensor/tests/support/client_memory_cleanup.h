#pragma once
// The client shared memory is made once per process and outlives each test, so its name is
// removed only when the test program ends. Including this header registers that removal once.
#include <gtest/gtest.h>

#include <system_error>

#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "sorvane/client_link.h"

class RemoveClientSharedMemory : public ::testing::Environment {
  public:
    void TearDown() override {
        platform::testing::ScopedEnv suffix("SORVANE_SHM_SUFFIX",
                                            platform::testing::UniqueShmSuffix().c_str());
        std::error_code ignored;
        platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
    }
};

inline ::testing::Environment* const g_removeClientSharedMemory =
    ::testing::AddGlobalTestEnvironment(new RemoveClientSharedMemory);
