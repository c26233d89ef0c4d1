/*
 * Tests InstanceLock, which allows one holder per name and keeps a lock file in the directory
 * named by XDG_RUNTIME_DIR. The fixture points that variable at a temporary directory with mode
 * 0700. Acquire returns an empty optional and sets the error code when the lock is busy, when the
 * name is not a plain file name, when the runtime directory is open to others, or when the lock
 * file is of the wrong kind. In the last three cases the optional why text gives the reason.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_env.h"

namespace fs = std::filesystem;
using platform::InstanceLock;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;

namespace {

class InstanceLockTest : public testing::Test {
  protected:
    // Acquire refuses a runtime directory open to group or other users, so each test starts from
    // 0700.
    void SetUp() override { ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0700), 0); }
    TempDir m_dir;
    // m_dir is declared first, so it is constructed before m_env, which needs its path.
    ScopedEnv m_env{"XDG_RUNTIME_DIR", m_dir.Path().c_str()};
};

}  // namespace

TEST_F(InstanceLockTest, OneHolderAtATimeUntilReleased) {
    std::error_code error;
    std::optional<InstanceLock> first = InstanceLock::Acquire("Sorvane", error);
    ASSERT_TRUE(first.has_value()) << error.message();
    EXPECT_FALSE(InstanceLock::Acquire("Sorvane", error).has_value());
    // A name already held gives resource_unavailable_try_again, and a different name is locked on
    // its own.
    EXPECT_EQ(error, std::errc::resource_unavailable_try_again);
    EXPECT_TRUE(InstanceLock::Acquire("Kestrup", error).has_value());  // names are independent

    struct stat st {};
    ASSERT_EQ(::stat((m_dir / "Sorvane.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The lock lives as long as the InstanceLock object; resetting the optional releases it for
    // the next Acquire.
    first.reset();
    EXPECT_TRUE(InstanceLock::Acquire("Sorvane", error).has_value()) << error.message();
}

TEST_F(InstanceLockTest, RefusesAPreCreatedLockFileOfTheWrongKind) {
    fs::path outside = m_dir / "outside";
    { std::ofstream(outside) << "keep"; }
    fs::create_symlink(outside, m_dir / "link.lock");
    fs::create_symlink(m_dir / "nowhere", m_dir / "dangling.lock");
    fs::create_directory(m_dir / "directory.lock");
    ASSERT_EQ(::mkfifo((m_dir / "fifo.lock").c_str(), 0600), 0);
    std::vector<std::string> names{"link", "dangling", "directory", "fifo"};
    // Only root can change a file's owner, so the lock file owned by another user is tested only
    // when running as root.
    if (::geteuid() == 0) {  // only root can hand a file to another owner
        { std::ofstream(m_dir / "foreign.lock"); }
        ASSERT_EQ(::chown((m_dir / "foreign.lock").c_str(), 65534, 65534), 0);
        names.push_back("foreign");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::error_code error;
        EXPECT_FALSE(InstanceLock::Acquire(name, error).has_value());
        EXPECT_TRUE(error);
    }
    // Acquire did not create the dangling link's target, and the file behind the other link kept
    // its content.
    EXPECT_FALSE(fs::exists(m_dir / "nowhere"));  // a dangling link is not followed to create
    std::ifstream in(outside);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

TEST_F(InstanceLockTest, RefusesNamesThatAreNotPlainFileNames) {
    std::error_code error;
    // The empty name, "." and "..", names with a slash, a name with an embedded NUL (length 3) and
    // a 300-character name are each refused with invalid_argument.
    for (std::string name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                             std::string("../x"), std::string("a\0b", 3), std::string(300, 'n')}) {
        SCOPED_TRACE(name.substr(0, 20));
        EXPECT_FALSE(InstanceLock::Acquire(name, error).has_value());
        EXPECT_EQ(error, std::errc::invalid_argument);
    }
}

TEST_F(InstanceLockTest, FailsWhenTheRuntimeDirectoryIsRefused) {
    ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
    std::error_code error;
    std::string why;
    EXPECT_FALSE(InstanceLock::Acquire("Sorvane", error, why).has_value());
    EXPECT_EQ(why, "the runtime directory " + m_dir.Path().string() +
                       " is open to group or other users (mode 0755); it must be 0700");
    // A refused runtime directory leaves no lock file behind.
    EXPECT_FALSE(fs::exists(m_dir / "Sorvane.lock"));
}

TEST_F(InstanceLockTest, SaysWhyOnlyWhenTheLockCouldNotBeUsed) {
    std::error_code error;
    std::string why = "left over";
    auto held = InstanceLock::Acquire("Sorvane", error, why);
    ASSERT_TRUE(held.has_value()) << error.message();
    // why is cleared both on success and when another process holds the lock; it is set only when
    // the lock file or the name itself cannot be used.
    EXPECT_EQ(why, "");
    why = "left over";
    EXPECT_FALSE(InstanceLock::Acquire("Sorvane", error, why).has_value());
    EXPECT_EQ(why, "") << "another holder is no fault";

    const std::string lockFile = (m_dir / "Kestrup.lock").string();
    ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
    EXPECT_FALSE(InstanceLock::Acquire("Kestrup", error, why).has_value());
    EXPECT_EQ(why, "the lock file " + lockFile + " is not a regular file of this user");
    fs::remove(lockFile);
    fs::create_symlink(m_dir / "elsewhere", lockFile);
    EXPECT_FALSE(InstanceLock::Acquire("Kestrup", error, why).has_value());
    EXPECT_EQ(why, "the lock file " + lockFile + " is a symbolic link");
    EXPECT_FALSE(InstanceLock::Acquire("a/b", error, why).has_value());
    EXPECT_EQ(why, "\"a/b\" is no plain file name for a lock");
}
