/*
 * Provides RAII helpers for tests. TempDir creates a fresh directory under the system temp path
 * and removes it, with its contents, on destruction. ScopedEnv changes one environment variable
 * and restores the earlier value, or its absence, on destruction. Copying is deleted for both, so
 * each cleanup runs once.
 */
#pragma once
// Helpers for the platform tests: a private temporary directory and an environment override,
// both undone when they go out of scope.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace platform::testing {

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "platform-test-XXXXXX");
        // mkdtemp overwrites the XXXXXX in place, so on success pattern holds the created name; on
        // failure the path is left empty.
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

class ScopedEnv {
  public:
    // A null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // The old value is copied before setenv, because the pointer getenv returns may not
        // survive the change.
        if (const char* old = ::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    // An empty optional means the variable was unset, which is distinct from being set to an empty
    // string.
    std::optional<std::string> m_old;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream flushes and closes at the end of this statement.
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses avoid the most vexing parse; a file that cannot be opened yields an
    // empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace platform::testing
