#include "camera/camera_fault.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "camera/main_camera.h"
#include "common/sensor_helpers.h"
#include "platform/debug_log.h"
#include "platform/process.h"
#include "program_names.h"

namespace {

// Read from the capture threads, so an override is published whole.
std::atomic<ScopedRelauncherProgram*> g_relauncherOverride{nullptr};

}  // namespace

ScopedRelauncherProgram::ScopedRelauncherProgram(std::filesystem::path program)
    : m_program(std::move(program)),
      m_previous(g_relauncherOverride.exchange(this, std::memory_order_acq_rel)) {}

ScopedRelauncherProgram::~ScopedRelauncherProgram() {
    g_relauncherOverride.store(m_previous, std::memory_order_release);
}

std::optional<std::filesystem::path> RelauncherProgram() {
    if (const ScopedRelauncherProgram* scope = g_relauncherOverride.load(std::memory_order_acquire))
        return scope->Program();
    std::error_code error;
    const auto directory = platform::process::ExecutableDirectory(error);
    if (!directory) return std::nullopt;
    return *directory / program_names::kRelauncherProgram;
}

bool RelaunchForCameraError() {
    const auto program = RelauncherProgram();
    if (!program) return false;
    std::error_code error;
    // Only the standard descriptors reach the relauncher: the single-instance lock and the
    // camera devices stay with this process and go when it ends.
    if (!platform::process::Start(*program, {kRelauncherResetArgument}, error)) return false;
    platform::process::Exit(0);
    return true;
}

void CMainCamera::CameraError(int kind) {
    char time[64];
    FormatTimestamp(time, nullptr);
    char line[256];
    if (kind == CAMERA_ERROR_FPS) {
        std::snprintf(line, sizeof line,
                      "-> SensorType (%d)(fps) : (m_cameraIndex-%d) (%s-%s) <-\n",
                      static_cast<int>(m_sensorType), static_cast<int>(m_cameraIndex),
                      "CMainCamera::CameraError", time);
    } else {
        std::snprintf(line, sizeof line, "-> SensorType (%d) : (m_cameraIndex-%d) (%s-%s) <-\n",
                      static_cast<int>(m_sensorType), static_cast<int>(m_cameraIndex),
                      "CMainCamera::CameraError", time);
    }
    // Written and closed before the relauncher starts: the process may end right after.
    WriteLog(kCameraFaultLog, line, kCameraFaultLogLimit);
    RelaunchForCameraError();
}
