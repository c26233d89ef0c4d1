#pragma once
// One Qt toolkit for a whole test program, as a program has one, gone before the process ends:
// register it with ::testing::AddGlobalTestEnvironment and reach it through Toolkit().
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/testing/temp_env.h"
#include "platform/ui/qt_toolkit.h"

namespace platform::testing {

class QtEnvironment final : public ::testing::Environment {
  public:
    // `programName` is the toolkit's program name. A `locale` is set as LC_ALL before the
    // toolkit starts, as a user's desktop may have one; null keeps the process's.
    explicit QtEnvironment(std::string programName, const char* locale = nullptr);

    void SetUp() override;
    void TearDown() override;

    // The toolkit between SetUp and TearDown.
    static ui::QtToolkit& Toolkit();

  private:
    static inline std::unique_ptr<ui::QtToolkit> s_toolkit;

    std::string m_programName;
    const char* m_locale;
    // Without a runtime directory Qt makes one of its own in the system's temporary directory,
    // which would outlive the test.
    std::optional<TempDir> m_runtimeDir;
    std::optional<ScopedEnv> m_runtime;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
};

}  // namespace platform::testing
