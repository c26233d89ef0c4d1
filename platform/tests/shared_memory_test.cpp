#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/testing/temp_env.h"

using platform::SharedMemory;
namespace fs = std::filesystem;

namespace {

class SharedMemoryTest : public ::testing::Test {
  protected:
    // The block's file, as another program would find it.
    fs::path File() const { return m_dir.Path() / "windows" / (std::string(kName) + m_suffixText); }

    // Makes a block the way another program might have: any size, any owner.
    void MakeBlock(off_t size, uid_t owner) {
        std::error_code error;
        ASSERT_TRUE(SharedMemory::Path(kName, error)) << error.message();  // makes the directory
        int fd = ::open(File().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        if (owner != ::geteuid()) {
            ASSERT_EQ(::fchown(fd, owner, static_cast<gid_t>(-1)), 0);
        }
        ::close(fd);
    }

    static constexpr const char* kName = "shared_memory_test";
    platform::testing::TempDir m_dir{"shared-memory-test"};
    platform::testing::ScopedEnv m_windows{"SORVANE_WINDOW_DIR",
                                           (m_dir.Path() / "windows").c_str()};
    std::string m_suffixText = platform::testing::UniqueShmSuffix();
    platform::testing::ScopedEnv m_suffix{"SORVANE_SHM_SUFFIX", m_suffixText.c_str()};
};

off_t SizeOf(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

TEST_F(SharedMemoryTest, TheSecondOpenerSharesTheBlockOfTheFirst) {
    std::error_code error;
    auto maker = SharedMemory::CreateOrOpen(kName, 40960, error);
    ASSERT_TRUE(maker) << error.message();
    EXPECT_TRUE(maker->Created());
    EXPECT_EQ(maker->Size(), 40960u);
    EXPECT_EQ(maker->FilePath(), File());
    auto other = SharedMemory::CreateOrOpen(kName, 40960, error);
    ASSERT_TRUE(other) << error.message();
    EXPECT_FALSE(other->Created());

    ASSERT_TRUE(maker->Write("shot", 4));
    static_cast<char*>(maker->Data())[40959] = 'z';
    char read[4] = {};
    ASSERT_TRUE(other->Read(read, sizeof read));
    EXPECT_EQ(std::memcmp(read, "shot", 4), 0);
    EXPECT_EQ(static_cast<char*>(other->Data())[40959], 'z');

    // The block outlives its mappings until it is removed.
    maker.reset();
    other.reset();
    auto later = SharedMemory::OpenExisting(kName, 40960, error);
    ASSERT_TRUE(later) << error.message();
    EXPECT_EQ(std::memcmp(later->Data(), "shot", 4), 0);
    ASSERT_TRUE(SharedMemory::Remove(kName, error));
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(SharedMemoryTest, MadeWithMode0600WhateverTheUmask) {
    mode_t old = ::umask(0277);
    std::error_code error;
    auto block = SharedMemory::CreateOrOpen(kName, 4096, error);
    ::umask(old);
    ASSERT_TRUE(block) << error.message();
    struct stat st {};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 4096);
    static_cast<char*>(block->Data())[0] = 1;  // writable despite the umask
}

// A block that is too small (its maker has not sized it yet, or a leftover) is sized up in
// place, so that whoever mapped it already sees what is written; opening an existing one only
// never sizes it.
TEST_F(SharedMemoryTest, ASmallerBlockIsSizedUpInPlaceByItsMakerOnly) {
    struct Case {
        off_t existing;
        std::errc openExisting;  // std::errc() where it opens
    };
    for (auto c :
         {Case{0, std::errc::resource_unavailable_try_again},
          Case{4096, std::errc::invalid_argument}, Case{40959, std::errc::invalid_argument},
          Case{40960, std::errc()}, Case{65536, std::errc()}}) {
        SCOPED_TRACE(testing::Message() << c.existing << " bytes");
        MakeBlock(c.existing, ::geteuid());
        std::error_code error;
        auto reader = SharedMemory::OpenExisting(kName, 40960, error);
        EXPECT_EQ(reader != nullptr, c.openExisting == std::errc()) << error.message();
        if (!reader) {
            EXPECT_EQ(error, c.openExisting);
        }
        EXPECT_EQ(SizeOf(File()), c.existing);

        // The other program's own mapping of the file, made before it was sized.
        int fd = ::open(File().c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        void* theirs = ::mmap(nullptr, 40960, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        ASSERT_NE(theirs, MAP_FAILED);

        auto block = SharedMemory::CreateOrOpen(kName, 40960, error);
        ASSERT_TRUE(block) << error.message();
        EXPECT_FALSE(block->Created());
        EXPECT_EQ(SizeOf(File()), std::max<off_t>(c.existing, 40960));
        static_cast<char*>(block->Data())[40959] = 7;  // the last byte is there
        EXPECT_EQ(static_cast<char*>(theirs)[40959], 7);
        ::munmap(theirs, 40960);
        SharedMemory::Remove(kName, error);
    }
}

TEST_F(SharedMemoryTest, AnExistingBlockOfOursIsClosedToOthersBeforeUse) {
    for (mode_t mode : {0666, 0640, 0604, 0700, 0600}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        for (bool create : {true, false}) {
            SCOPED_TRACE(create ? "create or open" : "open existing");
            MakeBlock(40960, ::geteuid());
            ASSERT_EQ(::chmod(File().c_str(), mode), 0);
            std::error_code error;
            auto block = create ? SharedMemory::CreateOrOpen(kName, 40960, error)
                                : SharedMemory::OpenExisting(kName, 40960, error);
            ASSERT_TRUE(block) << error.message();
            EXPECT_FALSE(block->Created());
            struct stat st {};
            ASSERT_EQ(::stat(File().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            SharedMemory::Remove(kName, error);
        }
    }
}

TEST_F(SharedMemoryTest, ABlockOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a block for another user";
    MakeBlock(40960, 12345);
    std::error_code error;
    EXPECT_FALSE(SharedMemory::CreateOrOpen(kName, 40960, error));
    EXPECT_EQ(error, std::errc::permission_denied);
}

// Under the block's name only a plain file is used: never through a link, and nothing that
// would block or could not be mapped.
TEST_F(SharedMemoryTest, APathThatIsNoPlainFileIsRefused) {
    std::error_code error;
    ASSERT_TRUE(SharedMemory::Path(kName, error));
    const fs::path target = m_dir.Path() / "elsewhere";
    ASSERT_GE(::creat(target.c_str(), 0600), 0);
    struct Case {
        const char* what;
        bool (*make)(const fs::path& file, const fs::path& target);
    };
    for (const Case& c : {
             Case{"a link", [](const fs::path&f,
                               const fs::path&t) { return ::symlink(t.c_str(), f.c_str()) == 0; }},
             Case{"a FIFO",
                  [](const fs::path&f, const fs::path&) { return ::mkfifo(f.c_str(), 0600) == 0; }},
             Case{"a directory",
                  [](const fs::path&f, const fs::path&) { return ::mkdir(f.c_str(), 0700) == 0; }},
         }) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make(File(), target));
        EXPECT_FALSE(SharedMemory::CreateOrOpen(kName, 40960, error));
        EXPECT_FALSE(SharedMemory::OpenExisting(kName, 40960, error));
        EXPECT_EQ(SizeOf(target), 0);  // the link's target untouched
        fs::remove(File());
    }
}

TEST_F(SharedMemoryTest, NamesAndTheTestSuffix) {
    std::error_code error;
    EXPECT_EQ(SharedMemory::Path("fxgji_hmkiwu_zuo", error),
              m_dir.Path() / "windows" / ("fxgji_hmkiwu_zuo" + m_suffixText));
    {
        platform::testing::ScopedEnv none("SORVANE_SHM_SUFFIX", nullptr);
        EXPECT_EQ(SharedMemory::Path("fxgji_hmkiwu_zuo", error),
                  m_dir.Path() / "windows" / "fxgji_hmkiwu_zuo");
    }
    for (const char* bad : {"", "a/b", "/lead"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SharedMemory::Path(bad, error));
        EXPECT_FALSE(SharedMemory::CreateOrOpen(bad, 16, error));
        EXPECT_EQ(error, std::errc::invalid_argument);
    }
    EXPECT_FALSE(SharedMemory::OpenExisting(kName, 16, error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// What the path names is told against the mapped file: another program may remove the file,
// or put another under the name.
TEST_F(SharedMemoryTest, CheckTellsTheMappedFileFromAnotherUnderItsName) {
    std::error_code error;
    auto block = SharedMemory::CreateOrOpen(kName, 40960, error);
    ASSERT_TRUE(block) << error.message();
    EXPECT_EQ(block->Check(), SharedMemory::Named::Same);
    ASSERT_TRUE(SharedMemory::Remove(kName, error));
    EXPECT_EQ(block->Check(), SharedMemory::Named::None);
    auto again = SharedMemory::CreateOrOpen(kName, 40960, error);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->Created());
    EXPECT_EQ(block->Check(), SharedMemory::Named::Other);
    EXPECT_EQ(again->Check(), SharedMemory::Named::Same);
}

// A file shrunk under the mapping: a copy into or out of it fails instead of ending the
// process, and once it is sized back the same mapping works again.
TEST_F(SharedMemoryTest, ACopyIntoAShrunkFileFailsAndTheProcessLives) {
    std::error_code error;
    auto block = SharedMemory::CreateOrOpen(kName, 40960, error);
    ASSERT_TRUE(block) << error.message();
    const std::vector<char> payload(18000, 'p');
    for (off_t shrunk : {0, 4096}) {
        SCOPED_TRACE(shrunk);
        ASSERT_EQ(::truncate(File().c_str(), shrunk), 0);
        EXPECT_FALSE(block->Write(payload.data(), payload.size()));
        std::vector<char> read(payload.size());
        EXPECT_FALSE(block->Read(read.data(), read.size()));
        EXPECT_EQ(block->Check(), SharedMemory::Named::Same);  // still the same file

        ASSERT_TRUE(block->EnsureWhole(error)) << error.message();
        EXPECT_EQ(SizeOf(File()), 40960);
        EXPECT_TRUE(block->Write(payload.data(), payload.size()));
        EXPECT_TRUE(block->Read(read.data(), read.size()));
        EXPECT_EQ(read, payload);
    }
    EXPECT_FALSE(block->Write(payload.data(), 40961));  // does not fit
}
