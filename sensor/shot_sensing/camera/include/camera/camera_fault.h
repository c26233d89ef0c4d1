#pragma once
// The camera fault: a dated line in "./camera.txt" and a restart of the sensor program
// through the relauncher, which waits and starts it again. CMainCamera::CameraError raises
// it; everything here runs on a capture thread.
#include <filesystem>
#include <optional>

inline constexpr char kCameraFaultLog[] = "./camera.txt";
// A fault log grown beyond this is deleted before the next line.
inline constexpr int kCameraFaultLogLimit = 1048576;
// The relauncher's command line in reset mode.
inline constexpr char kRelauncherResetArgument[] = "|APP_RESET_FOR_CAMERA_ERROR";

// Starts the relauncher in reset mode and ends the process at once with exit code 0, without
// closing cameras or saving settings (the system releases them). Returns only when the
// relauncher could not be started (false), or when a test hooked the exit (true).
bool RelaunchForCameraError();

// The relauncher: "Kestrup" in the directory of the running executable, by absolute path,
// never looked up on the search path. Nothing when that directory cannot be found.
std::optional<std::filesystem::path> RelauncherProgram();

// Points RelauncherProgram at another program for its lifetime. For tests, which must not
// restart anything real.
class ScopedRelauncherProgram {
  public:
    explicit ScopedRelauncherProgram(std::filesystem::path program);
    ~ScopedRelauncherProgram();
    ScopedRelauncherProgram(const ScopedRelauncherProgram&) = delete;
    ScopedRelauncherProgram& operator=(const ScopedRelauncherProgram&) = delete;

    const std::filesystem::path& Program() const { return m_program; }

  private:
    std::filesystem::path m_program;
    ScopedRelauncherProgram* m_previous;
};
