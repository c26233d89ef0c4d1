#pragma once
// The process environment for the main window on the golf rig, in this process: everything it
// touches stays under `dir` (its runtime, window and registry directories, a shared-memory
// suffix of its own), the capture threads run without real-time priority, the camera library
// takes the simulated bus with the rig playing `script`, and no relauncher is ever started.
// Set before the camera library first looks for cameras; the rig starts once per process.
#include <filesystem>
#include <string>

#include "camera/camera_fault.h"
#include "platform/testing/temp_env.h"

class RigWindowEnvironment {
  public:
    RigWindowEnvironment(const std::filesystem::path& dir, const char* script)
        : m_runtime{"XDG_RUNTIME_DIR", dir.c_str()},
          m_windows{"SORVANE_WINDOW_DIR", (dir / "windows").c_str()},
          m_registry{"OCELLAN_REGISTRY_DIR", (dir / "registry").c_str()},
          m_shm{"SORVANE_SHM_SUFFIX", ("-" + dir.filename().string()).c_str()},
          m_noRealtime{"SORVANE_NO_REALTIME", "1"},
          m_bus{"OCELLAN_USB", "sim"},
          m_rig{"OCELLAN_SIM_RIG", script},
          m_noRelauncher{dir / "no-relauncher"} {}

  private:
    platform::testing::ScopedEnv m_runtime;
    platform::testing::ScopedEnv m_windows;
    platform::testing::ScopedEnv m_registry;
    platform::testing::ScopedEnv m_shm;
    platform::testing::ScopedEnv m_noRealtime;
    platform::testing::ScopedEnv m_bus;
    platform::testing::ScopedEnv m_rig;
    ScopedRelauncherProgram m_noRelauncher;
};
