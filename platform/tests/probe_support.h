#pragma once
// Finds the probe program (built beside the test programs) and reads what it reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_env.h"

namespace platform::testing {

inline std::filesystem::path ProbePath() {
    std::error_code error;
    auto dir = platform::process::ExecutableDirectory(error);
    return dir ? *dir / "platform_probe" : std::filesystem::path();
}

// The value of "key=value" in the probe's report, or "" when missing.
inline std::string ReportValue(const std::filesystem::path& report, const std::string& key) {
    std::istringstream lines(ReadFile(report));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

// Starts `program` and waits for it: its exit code, or -1 when it could not be started or
// waited for.
inline int RunProgram(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments) {
    std::error_code error;
    auto pid = platform::process::Start(program, arguments, error);
    EXPECT_TRUE(pid.has_value()) << program << ": " << error.message();
    int code = -1;
    if (!pid || !platform::process::WaitForExit(*pid, 60000, &code, error)) return -1;
    return code;
}

inline int RunProbe(const std::vector<std::string>& arguments) {
    return RunProgram(ProbePath(), arguments);
}

}  // namespace platform::testing
