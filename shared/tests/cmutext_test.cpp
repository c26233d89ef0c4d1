#include "CMutexT.h"

#include <gtest/gtest.h>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_env.h"

using platform::testing::ChildProcess;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;

namespace {

class CMutexTTest : public testing::Test {
  protected:
    TempDir m_dir;
    ScopedEnv m_env{"XDG_RUNTIME_DIR", m_dir.Path().c_str()};
};

int ProbeFromAnotherProcess(const char* name) {
    return platform::testing::Run(CMUTEX_PROBE, {name});
}

}  // namespace

TEST_F(CMutexTTest, SecondCreateFailsWhileTheFirstHolds) {
    auto first = std::make_unique<CMutexT>();
    EXPECT_EQ(first->m_hMutex, nullptr);
    ASSERT_TRUE(first->Create("Sorvane"));
    EXPECT_NE(first->m_hMutex, nullptr);

    CMutexT second;
    EXPECT_FALSE(second.Create("Sorvane"));
    EXPECT_EQ(second.m_hMutex, nullptr);
    EXPECT_EQ(ProbeFromAnotherProcess("Sorvane"), 1);

    CMutexT relauncher;  // the relauncher's name does not collide with the sensor's
    EXPECT_TRUE(relauncher.Create("Kestrup"));

    first.reset();  // the destructor releases
    EXPECT_EQ(ProbeFromAnotherProcess("Sorvane"), 0);
    EXPECT_TRUE(second.Create("Sorvane"));
}

TEST_F(CMutexTTest, CreateAgainReleasesWhatWasHeldFirst) {
    CMutexT mutex;
    ASSERT_TRUE(mutex.Create("Sorvane"));
    EXPECT_TRUE(mutex.Create("Sorvane"));  // its own earlier hold does not block it
    ASSERT_TRUE(mutex.Create("Other"));
    EXPECT_EQ(ProbeFromAnotherProcess("Sorvane"), 0);
    EXPECT_FALSE(mutex.Create(nullptr));
    EXPECT_EQ(mutex.m_hMutex, nullptr);
    EXPECT_EQ(ProbeFromAnotherProcess("Other"), 0);
}

TEST_F(CMutexTTest, AStartedProgramDoesNotKeepTheLock) {
    auto mutex = std::make_unique<CMutexT>();
    ASSERT_TRUE(mutex->Create("Sorvane"));
    // The child inherits every descriptor that is not close-on-exec, and keeps running.
    ChildProcess child("/bin/sleep", {"30"});
    ASSERT_TRUE(child.Started());
    mutex.reset();
    EXPECT_EQ(ProbeFromAnotherProcess("Sorvane"), 0);
    CMutexT again;
    EXPECT_TRUE(again.Create("Sorvane"));
    child.Kill();
    child.Wait();
}

TEST_F(CMutexTTest, AHolderThatEndsReleasesTheLock) {
    // The probe takes the mutex and exits without any clean-up of ours.
    EXPECT_EQ(ProbeFromAnotherProcess("Sorvane"), 0);
    CMutexT mutex;
    EXPECT_TRUE(mutex.Create("Sorvane"));
}

TEST_F(CMutexTTest, APreCreatedFileOfTheWrongKindIsRefused) {
    std::filesystem::create_directory(m_dir / "Sorvane.lock");
    std::filesystem::create_symlink(m_dir / "elsewhere", m_dir / "Kestrup.lock");
    CMutexT mutex;
    EXPECT_FALSE(mutex.Create("Sorvane"));
    std::string why;
    EXPECT_FALSE(mutex.Create("Kestrup", why));
    EXPECT_EQ(why, "the lock file " + (m_dir / "Kestrup.lock").string() + " is a symbolic link");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "elsewhere"));

    CMutexT holder;  // another holder is the one failure that needs no word
    ASSERT_TRUE(holder.Create("Other"));
    EXPECT_FALSE(mutex.Create("Other", why));
    EXPECT_EQ(why, "");
}
