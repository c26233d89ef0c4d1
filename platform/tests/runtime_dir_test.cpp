#include "platform/runtime_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct TempTree {
    fs::path root;
    TempTree() {
        char pattern[] = "/tmp/runtime-dir-test-XXXXXX";
        root = ::mkdtemp(pattern);
    }
    ~TempTree() { fs::remove_all(root); }
};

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

TEST(RuntimeDir, AcceptsOnlyAPrivateDirectoryOfOurOwn) {
    TempTree tree;
    fs::path priv = tree.root / "private";
    fs::path open = tree.root / "open";
    fs::path link = tree.root / "link";
    ASSERT_EQ(::mkdir(priv.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    fs::create_directory_symlink(priv, link);

    struct Case {
        fs::path dir;
        bool accepted;
    };
    for (const auto& c : {Case{priv, true}, Case{open, false}, Case{link, false},
                          Case{tree.root / "missing", false}}) {
        SCOPED_TRACE(c.dir.string());
        EnvOverride env("XDG_RUNTIME_DIR", c.dir.c_str());
        std::error_code error;
        auto dir = platform::RuntimeDir(error);
        EXPECT_EQ(dir.has_value(), c.accepted);
        if (dir) {
            EXPECT_EQ(*dir, c.dir);
        }
    }
}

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
