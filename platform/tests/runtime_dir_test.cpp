/*
 * Tests platform::RuntimeDir, which takes its directory from XDG_RUNTIME_DIR. It accepts that
 * directory only when it is a real directory with mode 0700 owned by this user, and otherwise
 * fills its text argument with the reason. Also tests EnsurePrivateDirectory, which creates a
 * directory with mode 0700. Each case runs in a fresh directory under /tmp, with the variable set
 * for that case alone.
 */
#include "platform/runtime_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Makes a unique directory under /tmp through mkdtemp, and removes it with all it holds on
// destruction.
struct TempTree {
    fs::path root;
    TempTree() {
        char pattern[] = "/tmp/runtime-dir-test-XXXXXX";
        root = ::mkdtemp(pattern);
    }
    ~TempTree() { fs::remove_all(root); }
};

// Sets a variable, or unsets it for nullptr, and remembers whether it existed, so the destructor
// either restores the old value or removes the variable again.
struct EnvOverride {
    std::string name;
    std::string old;
    bool had;
    EnvOverride(const char* n, const char* value) : name(n) {
        const char* o = ::getenv(n);
        had = o != nullptr;
        if (had) old = o;
        if (value)
            ::setenv(n, value, 1);
        else
            ::unsetenv(n);
    }
    ~EnvOverride() {
        if (had)
            ::setenv(name.c_str(), old.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

}  // namespace

TEST(RuntimeDir, AcceptsOnlyAPrivateDirectoryOfOurOwnAndSaysWhyNot) {
    TempTree tree;
    fs::path priv = tree.root / "private";
    fs::path open = tree.root / "open";
    fs::path sticky = tree.root / "sticky";
    fs::path link = tree.root / "link";
    fs::path file = tree.root / "file";
    fs::path foreign = tree.root / "foreign";
    ASSERT_EQ(::mkdir(priv.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // chmod runs after mkdir because the umask could strip the bits mkdir was asked for. 01777
    // also sets the sticky bit, which the expected message shows as mode 1777.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(sticky.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    // A link to the accepted private directory is still refused: once the path itself is a link,
    // the target does not matter.
    fs::create_directory_symlink(priv, link);
    { std::ofstream(file) << "x"; }

    struct Case {
        fs::path dir;
        std::string why;  // empty: accepted
    };
    std::vector<Case> cases{
        {priv, ""},
        {open, "the runtime directory " + open.string() +
                   " is open to group or other users (mode 0755); it must be 0700"},
        {sticky, "the runtime directory " + sticky.string() +
                     " is open to group or other users (mode 1777); it must be 0700"},
        {link, "the runtime directory " + link.string() +
                   " is not a directory (a symbolic link or another kind of file)"},
        {file, "the runtime directory " + file.string() +
                   " is not a directory (a symbolic link or another kind of file)"},
        {tree.root / "missing", "the runtime directory " + (tree.root / "missing").string() +
                                    " cannot be used (No such file or directory)"}};
    if (::geteuid() == 0) {  // only root can hand a directory to another owner
        ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
        // Any uid other than 0 serves here; the message must give both that owner and the caller's
        // uid 0.
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        cases.push_back({foreign, "the runtime directory " + foreign.string() +
                                      " belongs to uid 65534, not to this user (uid 0)"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir.string());
        EnvOverride env("XDG_RUNTIME_DIR", c.dir.c_str());
        std::error_code error;
        // Starts non-empty, so the check proves that RuntimeDir overwrites it, clearing it to
        // empty when the directory is accepted.
        std::string why = "left over";
        auto dir = platform::RuntimeDir(error, why);
        EXPECT_EQ(dir.has_value(), c.why.empty());
        EXPECT_EQ(why, c.why);
        if (dir) {
            EXPECT_EQ(*dir, c.dir);
        }
    }
}

// The mode is read back with stat, and a second call on the now existing directory must also
// succeed.
TEST(RuntimeDir, EnsurePrivateDirectoryCreatesWithMode0700) {
    TempTree tree;
    fs::path dir = tree.root / "endpoints";
    std::error_code error;
    ASSERT_TRUE(platform::EnsurePrivateDirectory(dir, error)) << error.message();
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(platform::EnsurePrivateDirectory(dir, error));  // existing is fine
}
