/*
 * Holds one Qt toolkit shared by a test program. SetUp sets the locale if one was given, points
 * XDG_RUNTIME_DIR at a fresh temporary directory and then builds the toolkit; TearDown undoes
 * these in reverse order.
 */
#include "platform/testing/qt_environment.h"

#include <stdlib.h>

#include <utility>

namespace platform::testing {

QtEnvironment::QtEnvironment(std::string programName, const char* locale)
    : m_programName(std::move(programName)), m_locale(locale) {
    m_argv[0] = m_programName.data();
}

void QtEnvironment::SetUp() {
    if (m_locale != nullptr) setenv("LC_ALL", m_locale, 1);
    m_runtimeDir.emplace("qt-runtime");
    m_runtime.emplace("XDG_RUNTIME_DIR", m_runtimeDir->Path().c_str());
    s_toolkit = std::make_unique<ui::QtToolkit>(m_argc, m_argv);
}

void QtEnvironment::TearDown() {
    s_toolkit.reset();
    m_runtime.reset();
    m_runtimeDir.reset();
}

// Usable only between SetUp and TearDown, while s_toolkit is set.
ui::QtToolkit& QtEnvironment::Toolkit() {
    return *s_toolkit;
}

}  // namespace platform::testing
