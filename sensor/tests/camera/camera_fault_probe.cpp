// Stands in for the relauncher in the camera-fault test. Writes to $SORVANE_PROBE_DIR/probe.txt:
// its arguments, the targets of its open descriptors, and, once the test has created
// "released" beside it, whether it can take the sensor's single-instance lock.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "platform/instance_lock.h"

int main(int argc, char** argv) {
    const char* dir = std::getenv("SORVANE_PROBE_DIR");
    if (!dir) return 2;
    const std::filesystem::path base(dir);
    std::string report;
    for (int i = 1; i < argc; ++i) report += "arg " + std::string(argv[i]) + "\n";

    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(entry.path(), linkError);
        report += "fd " + entry.path().filename().string() + " " + target.string() + "\n";
    }

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(base / "released") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto lock = platform::InstanceLock::Acquire("Sorvane", error);
    report += lock ? "lock taken\n" : "lock held\n";

    // Written whole under another name first, so the test never reads half a report.
    std::ofstream(base / "probe.part") << report;
    std::filesystem::rename(base / "probe.part", base / "probe.txt", error);
    return 0;
}
