#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/testing/temp_env.h"

using platform::SharedMemory;

namespace {

class SharedMemoryTest : public ::testing::Test {
  protected:
    ~SharedMemoryTest() override {
        std::error_code ignored;
        SharedMemory::Remove(kName, ignored);
    }
    static constexpr const char* kName = "shared_memory_test";
    platform::testing::ScopedEnv m_suffix{"SORVANE_SHM_SUFFIX",
                                          platform::testing::UniqueShmSuffix().c_str()};
};

// Makes a block the way another program might have: any size, any owner.
void MakeBlock(const std::string& systemName, off_t size, uid_t owner) {
    int fd = ::shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    if (owner != ::geteuid()) {
        ASSERT_EQ(::fchown(fd, owner, static_cast<gid_t>(-1)), 0);
    }
    ::close(fd);
}

}  // namespace

TEST_F(SharedMemoryTest, TheSecondOpenerSharesTheBlockOfTheFirst) {
    std::error_code error;
    auto maker = SharedMemory::CreateOrOpen(kName, 40960, error);
    ASSERT_TRUE(maker) << error.message();
    EXPECT_TRUE(maker->Created());
    EXPECT_EQ(maker->Size(), 40960u);
    auto other = SharedMemory::CreateOrOpen(kName, 40960, error);
    ASSERT_TRUE(other) << error.message();
    EXPECT_FALSE(other->Created());

    std::memcpy(maker->Data(), "shot", 4);
    static_cast<char*>(maker->Data())[40959] = 'z';
    EXPECT_EQ(std::memcmp(other->Data(), "shot", 4), 0);
    EXPECT_EQ(static_cast<char*>(other->Data())[40959], 'z');

    // The block outlives its mappings until it is removed.
    maker.reset();
    other.reset();
    auto later = SharedMemory::OpenExisting(kName, 40960, error);
    ASSERT_TRUE(later) << error.message();
    EXPECT_EQ(std::memcmp(later->Data(), "shot", 4), 0);
}

TEST_F(SharedMemoryTest, MadeWithMode0600WhateverTheUmask) {
    mode_t old = ::umask(0277);
    std::error_code error;
    auto block = SharedMemory::CreateOrOpen(kName, 4096, error);
    ::umask(old);
    ASSERT_TRUE(block) << error.message();
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm" + SharedMemory::SystemName(kName)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 4096);
    static_cast<char*>(block->Data())[0] = 1;  // writable despite the umask
}

TEST_F(SharedMemoryTest, AnExistingBlockMustBeLargeEnough) {
    struct Case {
        off_t existing;
        std::size_t wanted;
        bool opens;
    };
    for (auto c : {Case{4096, 40960, false}, Case{40960, 40960, true}, Case{65536, 40960, true},
                   Case{40959, 40960, false}}) {
        SCOPED_TRACE(testing::Message() << c.existing << " for " << c.wanted);
        MakeBlock(SharedMemory::SystemName(kName), c.existing, ::geteuid());
        std::error_code error;
        auto block = SharedMemory::CreateOrOpen(kName, c.wanted, error);
        EXPECT_EQ(block != nullptr, c.opens) << error.message();
        if (block) {
            EXPECT_FALSE(block->Created());
            static_cast<char*>(block->Data())[c.wanted - 1] = 1;  // the last byte is there
        } else {
            EXPECT_EQ(error, std::errc::invalid_argument);
            EXPECT_FALSE(SharedMemory::OpenExisting(kName, c.wanted, error));
        }
        SharedMemory::Remove(kName, error);
    }
    // A block its maker has not sized yet is no leftover to replace: it says to try again.
    MakeBlock(SharedMemory::SystemName(kName), 0, ::geteuid());
    std::error_code error;
    EXPECT_FALSE(SharedMemory::CreateOrOpen(kName, 40960, error));
    EXPECT_EQ(error, std::errc::resource_unavailable_try_again);
    SharedMemory::Remove(kName, error);
}

TEST_F(SharedMemoryTest, AnExistingBlockOfOursIsClosedToOthersBeforeUse) {
    const std::string path = "/dev/shm" + SharedMemory::SystemName(kName);
    for (mode_t mode : {0666, 0640, 0604, 0700, 0600}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        for (bool create : {true, false}) {
            MakeBlock(SharedMemory::SystemName(kName), 40960, ::geteuid());
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            std::error_code error;
            auto block = create ? SharedMemory::CreateOrOpen(kName, 40960, error)
                                : SharedMemory::OpenExisting(kName, 40960, error);
            ASSERT_TRUE(block) << error.message();
            EXPECT_FALSE(block->Created());
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            SharedMemory::Remove(kName, error);
        }
    }
}

TEST_F(SharedMemoryTest, ABlockOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a block for another user";
    MakeBlock(SharedMemory::SystemName(kName), 40960, 12345);
    std::error_code error;
    EXPECT_FALSE(SharedMemory::CreateOrOpen(kName, 40960, error));
    EXPECT_EQ(error, std::errc::permission_denied);
}

TEST_F(SharedMemoryTest, NamesAndTheTestSuffix) {
    std::string suffix = platform::testing::UniqueShmSuffix();
    EXPECT_EQ(SharedMemory::SystemName("fxgji_hmkiwu_zuo"), "/fxgji_hmkiwu_zuo" + suffix);
    {
        platform::testing::ScopedEnv none("SORVANE_SHM_SUFFIX", nullptr);
        EXPECT_EQ(SharedMemory::SystemName("fxgji_hmkiwu_zuo"), "/fxgji_hmkiwu_zuo");
    }
    std::error_code error;
    for (const char* bad : {"", "a/b", "/lead"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(SharedMemory::SystemName(bad), "");
        EXPECT_FALSE(SharedMemory::CreateOrOpen(bad, 16, error));
        EXPECT_EQ(error, std::errc::invalid_argument);
    }
    EXPECT_FALSE(SharedMemory::OpenExisting(kName, 16, error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}
