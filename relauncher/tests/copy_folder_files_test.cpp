/*
 * Tests CopyFolderFiles, which copies the regular files directly inside a folder into the working
 * directory, each through a FileCopier that a test may replace. Each test runs in a fresh
 * temporary folder that is also the working directory, under a manual clock, so retry waits are
 * recorded rather than slept. The cases cover kept permission bits, skipped subfolders and links,
 * the retry count and spacing, a folder that cannot be listed, and a file swapped for a link
 * between the listing and its copy.
 */
#include "copy_folder_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_env.h"

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using platform::clock::ScopedTimeSource;
using platform::testing::ManualClock;
using platform::testing::ReadFile;
using platform::testing::ScopedWorkingDirectory;
using platform::testing::TempDir;

namespace {

// The bits are set after writing, so the file ends with exactly `perms` whatever the process's
// file-creation mask.
void Write(const stdfs::path& file, const std::string& text, stdfs::perms perms) {
    if (file.has_parent_path()) stdfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    stdfs::permissions(file, perms);
}

// Masked so that comparisons see the permission bits only.
stdfs::perms Perms(const stdfs::path& file) {
    return stdfs::status(file).permissions() & stdfs::perms::mask;
}

// Member order matters: the folder exists before the working directory moves into it, and on
// teardown the working directory is restored before the folder is removed.
class CopyFolderFilesTest : public testing::Test {
  protected:
    TempDir m_dir;
    ScopedWorkingDirectory m_cwd{m_dir.Path()};
    ManualClock m_clock;
    ScopedTimeSource m_time{m_clock};
};

}  // namespace

TEST_F(CopyFolderFilesTest, CopiesTheFolderFilesInKeepingTheirPermissionBits) {
    using stdfs::perms;
    Write("update/Sorvane3", "new program",
          perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
              perms::others_exec);
    Write("update/setting_top.ini", "[a]\nb=1\n", perms::owner_read | perms::owner_write);
    Write("update/notes.txt", "notes", perms::owner_read | perms::owner_write | perms::group_read);
    Write("update/sub/inner.txt", "not copied", perms::owner_read | perms::owner_write);
    Write("outside.txt", "secret", perms::owner_read | perms::owner_write);
    stdfs::create_symlink(m_dir / "outside.txt", "update/link.txt");
    Write("setting_top.ini", "old", perms::owner_all);  // replaced, with the source's bits

    // The result is 1 once the folder could be listed, even when a file in it is given up on (see
    // the next test), and 0 when it cannot be listed.
    EXPECT_EQ(CopyFolderFiles("./update"), 1);
    EXPECT_EQ(ReadFile("Sorvane3"), "new program");
    EXPECT_EQ(Perms("Sorvane3"), Perms("update/Sorvane3"));
    EXPECT_EQ(ReadFile("setting_top.ini"), "[a]\nb=1\n");
    // These are the source's owner-only bits, not the owner_all of the file it replaced.
    EXPECT_EQ(Perms("setting_top.ini"), perms::owner_read | perms::owner_write);
    EXPECT_EQ(Perms("notes.txt"), Perms("update/notes.txt"));
    EXPECT_FALSE(stdfs::exists("inner.txt"));
    EXPECT_FALSE(stdfs::exists("sub"));
    EXPECT_FALSE(stdfs::exists("link.txt"));  // only regular files come in
    // Nothing half-done is left beside the targets.
    for (const auto& entry : stdfs::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().find(".copy-"), std::string::npos)
            << entry.path();
    // A copy that succeeds at once never waits.
    EXPECT_TRUE(m_clock.Sleeps().empty());
}

TEST_F(CopyFolderFilesTest, AFailedCopyIsTriedTenTimesThreeHundredMillisecondsApart) {
    Write("update/a.txt", "a", stdfs::perms::owner_read | stdfs::perms::owner_write);
    Write("update/b.txt", "b", stdfs::perms::owner_read | stdfs::perms::owner_write);
    Write("update/c.txt", "c", stdfs::perms::owner_read | stdfs::perms::owner_write);
    std::map<std::string, int> attempts;
    // Counts tries per target: a.txt fails its first three tries, b.txt fails every one, and
    // anything else is copied normally.
    FileCopier flaky = [&](const stdfs::path& from, const stdfs::path& to, std::error_code& error) {
        int attempt = ++attempts[to.string()];
        if (to == "a.txt" && attempt <= 3) {
            error = std::make_error_code(std::errc::text_file_busy);
            return false;
        }
        if (to == "b.txt") {  // stays locked
            error = std::make_error_code(std::errc::text_file_busy);
            return false;
        }
        return CopyReplacing(from, to, error);
    };
    platform::debug_log::Capture capture;
    EXPECT_EQ(CopyFolderFiles("./update", flaky), 1);

    // a.txt fails three times and succeeds on the fourth try; b.txt fails ten times and is given
    // up on; so there are 3 + 10 = 13 waits of 300 ms below.
    EXPECT_EQ(attempts["a.txt"], 4);
    EXPECT_EQ(attempts["b.txt"], 10);
    EXPECT_EQ(attempts["c.txt"], 1);  // the next file after the one that stayed locked
    EXPECT_EQ(ReadFile("a.txt"), "a");
    EXPECT_FALSE(stdfs::exists("b.txt"));
    EXPECT_EQ(ReadFile("c.txt"), "c");
    // A wait after every failed attempt, the tenth included.
    EXPECT_EQ(m_clock.Sleeps(), std::vector<std::chrono::milliseconds>(13, 300ms));
    // Only the file that is given up on is logged, by its source path; a.txt's retries ended in
    // success and leave no trace.
    EXPECT_TRUE(capture.Contains("./update/b.txt"));
    EXPECT_FALSE(capture.Contains("a.txt"));
}

TEST_F(CopyFolderFilesTest, AFolderThatCannotBeListedCopiesNothing) {
    // A missing folder and a path to a regular file both return 0.
    EXPECT_EQ(CopyFolderFiles("./missing"), 0);
    Write("file", "x", stdfs::perms::owner_read | stdfs::perms::owner_write);
    EXPECT_EQ(CopyFolderFiles("./file"), 0);
}

TEST_F(CopyFolderFilesTest, AFileSwappedForALinkAfterTheListingIsNotFollowed) {
    Write("outside.txt", "secret", stdfs::perms::owner_read | stdfs::perms::owner_write);
    Write("update/a.txt", "a", stdfs::perms::owner_read | stdfs::perms::owner_write);
    Write("update/b.txt", "b", stdfs::perms::owner_read | stdfs::perms::owner_write);
    bool swapped = false;
    // Replaces the listed a.txt with a link to outside.txt just before its first copy. The copy
    // must not follow the link: a.txt is not created, b.txt still is, and the failure is logged by
    // its source path.
    FileCopier swapping = [&](const stdfs::path& from, const stdfs::path& to,
                              std::error_code& error) {
        if (to == "a.txt" && !swapped) {  // between the listing and the copy
            stdfs::remove(from);
            stdfs::create_symlink(m_dir / "outside.txt", from);
            swapped = true;
        }
        return CopyReplacing(from, to, error);
    };
    platform::debug_log::Capture capture;
    EXPECT_EQ(CopyFolderFiles("./update", swapping), 1);
    EXPECT_FALSE(stdfs::exists("a.txt"));
    EXPECT_EQ(ReadFile("b.txt"), "b");
    EXPECT_TRUE(capture.Contains("./update/a.txt")) << capture.Text();
}
