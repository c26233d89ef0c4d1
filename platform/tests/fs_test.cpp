/*
 * Tests the file system wrappers against real files in a temporary directory. They cover joining
 * paths, removing trees without following links, renaming without replacing, listing, creating and
 * removing, copying with or without replacement, and writing only to regular files. Each failure
 * case checks the std::error_code that is reported as well as the false or empty result. Several
 * tests end by listing the directory to show that no temporary or stray entry was left behind.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "fs_rename.h"
#include "platform/file_replace.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_env.h"

namespace pfs = platform::fs;
namespace stdfs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

namespace {

// Lists the entry names of dir through ListDirectory and ignores any error, so a failed listing
// gives an empty vector. The fixed vectors that callers compare against assume ListDirectory sorts
// by name.
std::vector<std::string> Names(const stdfs::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    if (auto entries = pfs::ListDirectory(dir, error))
        for (const auto& e : *entries) names.push_back(e.name);
    return names;
}

}  // namespace

TEST(FsJoin, JoinsWithSlashExactlyAsGiven) {
    EXPECT_EQ(pfs::JoinPath({"./data", "2026-3-7-9-5-1(TopMain)"}),
              "./data/2026-3-7-9-5-1(TopMain)");
    EXPECT_EQ(pfs::JoinPath({"/work", "data", "shot", "shot.ini"}), "/work/data/shot/shot.ini");
    // Empty parts are skipped rather than joined, so {"", "x"} gives the relative "x" and not
    // "/x", and {"data", "", "x"} gives no doubled slash.
    EXPECT_EQ(pfs::JoinPath({"", "x"}), "x");  // never the root
    EXPECT_EQ(pfs::JoinPath({"data", "", "x"}), "data/x");
    EXPECT_EQ(pfs::JoinPath({"only"}), "only");
}

// Builds a tree that holds a link to a directory outside it, a link to a file outside it and a
// dangling link. Removal must unlink each link without descending through it, so every file under
// outside survives.
TEST(FsRemoveTree, NeverFollowsASymbolicLinkOutOfTheTree) {
    TempDir dir;
    auto outside = dir / "outside";
    stdfs::create_directories(outside / "deep");
    WriteFile(outside / "keep.txt", "keep");
    WriteFile(outside / "deep" / "keep.bmp", "keep");

    auto tree = dir / "data";
    stdfs::create_directories(tree / "2026-3-7" / "club_path");
    WriteFile(tree / "2026-3-7" / "log.txt", "log");
    WriteFile(tree / "2026-3-7" / "club_path" / "image_0.bmp", "img");
    stdfs::create_directory_symlink(outside, tree / "2026-3-7" / "link-to-dir");
    stdfs::create_symlink(outside / "keep.txt", tree / "link-to-file");
    stdfs::create_symlink(dir / "nowhere", tree / "dangling");

    std::error_code error;
    ASSERT_TRUE(pfs::RemoveTree(tree, error)) << error.message();
    // symlink_status is used so that a leftover link named tree would still count as existing;
    // exists() alone would follow it.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(tree)));
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
    EXPECT_EQ(ReadFile(outside / "deep" / "keep.bmp"), "keep");

    // Given a link itself, only the link goes.
    stdfs::create_directory_symlink(outside, dir / "top-link");
    ASSERT_TRUE(pfs::RemoveTree(dir / "top-link", error)) << error.message();
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "top-link")));
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
    // A trailing slash names the same directory, not its contents through the link.
    stdfs::create_directory_symlink(outside, dir / "slash-link");
    // With the trailing slash, "slash-link/" resolves to the linked directory for most calls.
    // RemoveTree must still treat it as the link itself and leave the files under outside
    // untouched.
    ASSERT_TRUE(pfs::RemoveTree((dir / "slash-link").string() + "/", error)) << error.message();
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
}

TEST(FsRemoveTree, RemovesFilesAndReportsWhatIsMissingOrUnnamed) {
    TempDir dir;
    WriteFile(dir / "file.txt", "x");
    std::error_code error;
    EXPECT_TRUE(pfs::RemoveTree(dir / "file.txt", error));
    EXPECT_FALSE(stdfs::exists(dir / "file.txt"));
    // A missing path is reported as no_such_file_or_directory, not as success.
    EXPECT_FALSE(pfs::RemoveTree(dir / "missing", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    // The empty path, the root, "." and ".." are refused with invalid_argument, and nothing is
    // removed.
    for (const char* unnamed : {"", "/", ".", ".."}) {
        EXPECT_FALSE(pfs::RemoveTree(unnamed, error)) << unnamed;
        EXPECT_EQ(error, std::errc::invalid_argument);
    }
}

// Both the atomic RenameNoReplace and the fallback in pfs::detail run the same checks through one
// std::function type, so the two paths must give the same results and errors.
TEST(FsRename, NeverReplacesAnExistingTarget) {
    using Rename = std::function<bool(const stdfs::path&, const stdfs::path&, std::error_code&)>;
    struct Variant {
        const char* name;
        Rename rename;
    };
    for (const auto& variant : {Variant{"atomic", pfs::RenameNoReplace},
                                Variant{"fallback", pfs::detail::RenameWithoutAtomicNoReplace}}) {
        SCOPED_TRACE(variant.name);
        TempDir dir;
        WriteFile(dir / "a.txt", "a");
        WriteFile(dir / "b.txt", "b");
        stdfs::create_directory(dir / "empty");
        stdfs::create_directory(dir / "shot");
        WriteFile(dir / "shot" / "log.txt", "log");
        std::error_code error;

        // Plain rename() would replace the file and the empty directory.
        EXPECT_FALSE(variant.rename(dir / "a.txt", dir / "b.txt", error));
        EXPECT_EQ(error, std::errc::file_exists);
        // A directory is refused even over an empty directory, which rename() would accept and
        // replace.
        EXPECT_FALSE(variant.rename(dir / "shot", dir / "empty", error));
        EXPECT_EQ(error, std::errc::file_exists);
        // A file moved onto an existing directory is also reported as file_exists, with both left
        // as they were.
        EXPECT_FALSE(variant.rename(dir / "a.txt", dir / "empty", error));
        EXPECT_EQ(error, std::errc::file_exists);
        EXPECT_EQ(ReadFile(dir / "a.txt"), "a");
        EXPECT_EQ(ReadFile(dir / "b.txt"), "b");
        EXPECT_TRUE(stdfs::is_empty(dir / "empty"));
        EXPECT_EQ(ReadFile(dir / "shot" / "log.txt"), "log");

        // A target name with spaces, parentheses and a dot renames the same as a plain one, and
        // the directory's contents move with it.
        EXPECT_TRUE(variant.rename(dir / "shot", dir / "shot(S 45.20)", error)) << error.message();
        EXPECT_EQ(ReadFile(dir / "shot(S 45.20)" / "log.txt"), "log");
        EXPECT_TRUE(variant.rename(dir / "a.txt", dir / "c.txt", error)) << error.message();
        EXPECT_EQ(ReadFile(dir / "c.txt"), "a");
        // The exact listing proves that neither variant leaves a temporary name behind after the
        // failed and successful renames.
        EXPECT_EQ(Names(dir.Path()),
                  (std::vector<std::string>{"b.txt", "c.txt", "empty", "shot(S 45.20)"}));

        // A missing source fails with no_such_file_or_directory and must not create the target.
        EXPECT_FALSE(variant.rename(dir / "missing", dir / "d.txt", error));
        EXPECT_EQ(error, std::errc::no_such_file_or_directory);
        EXPECT_FALSE(stdfs::exists(dir / "d.txt"));
    }
}

// ListDirectory returns entries sorted by name without "." and "..". A link to a directory is
// reported as kSymlink, not as the type of what it points to.
TEST(FsList, ListsSortedEntriesOfEachTypeWithoutDotEntries) {
    TempDir dir;
    WriteFile(dir / "b.txt", "");
    stdfs::create_directory(dir / "a-dir");
    stdfs::create_directory_symlink(dir / "a-dir", dir / "c-link");
    std::error_code error;
    auto entries = pfs::ListDirectory(dir.Path(), error);
    ASSERT_TRUE(entries.has_value()) << error.message();
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, "a-dir");
    EXPECT_EQ((*entries)[0].type, pfs::EntryType::kDirectory);
    EXPECT_EQ((*entries)[1].name, "b.txt");
    EXPECT_EQ((*entries)[1].type, pfs::EntryType::kFile);
    EXPECT_EQ((*entries)[2].name, "c-link");
    EXPECT_EQ((*entries)[2].type, pfs::EntryType::kSymlink);

    EXPECT_FALSE(pfs::ListDirectory(dir / "missing", error).has_value());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    // A regular file given as the directory fails with not_a_directory rather than listing
    // nothing.
    EXPECT_FALSE(pfs::ListDirectory(dir / "b.txt", error).has_value());
    EXPECT_EQ(error, std::errc::not_a_directory);
}

TEST(FsCreateAndRemove, ReportTheirResults) {
    TempDir dir;
    std::error_code error;
    // CreateDirectory makes one level only: an existing path gives file_exists, and a missing
    // parent gives no_such_file_or_directory.
    EXPECT_TRUE(pfs::CreateDirectory(dir / "data", error));
    EXPECT_FALSE(pfs::CreateDirectory(dir / "data", error));
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_FALSE(pfs::CreateDirectory(dir / "no" / "parent", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);

    // RemoveFile refuses a directory with is_a_directory, and RemoveEmptyDirectory refuses one
    // with contents with directory_not_empty.
    EXPECT_FALSE(pfs::RemoveFile(dir / "data", error));
    EXPECT_EQ(error, std::errc::is_a_directory);
    WriteFile(dir / "data" / "putter.txt", "");
    EXPECT_FALSE(pfs::RemoveEmptyDirectory(dir / "data", error));
    EXPECT_EQ(error, std::errc::directory_not_empty);
    stdfs::create_symlink(dir / "data" / "putter.txt", dir / "link");
    // Removing a link removes only the link; the file it points to stays.
    EXPECT_TRUE(pfs::RemoveFile(dir / "link", error));
    EXPECT_TRUE(stdfs::exists(dir / "data" / "putter.txt"));
    EXPECT_TRUE(pfs::RemoveFile(dir / "data" / "putter.txt", error));
    EXPECT_TRUE(pfs::RemoveEmptyDirectory(dir / "data", error));
    EXPECT_FALSE(pfs::RemoveFile(dir / "data", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// Covers CopyFile. With the replace flag false, an existing target is kept and file_exists is
// reported. With it true, the content and the 0755 mode of the source reach the target. A link
// standing in the target's place is itself replaced by a regular file.
TEST(FsCopy, ReplacesOnlyWhenAskedKeepsModeAndLeavesNoTemporaryFile) {
    TempDir dir;
    stdfs::create_directory(dir / "update");
    WriteFile(dir / "update" / "Sorvane3", "new program");
    ::chmod((dir / "update" / "Sorvane3").c_str(), 0755);
    WriteFile(dir / "Sorvane3", "old program");
    WriteFile(dir / "elsewhere.txt", "not to be touched");
    stdfs::create_symlink(dir / "elsewhere.txt", dir / "linked");
    std::error_code error;

    // The fourth argument is the replace flag; false here, so the old content must survive.
    EXPECT_FALSE(pfs::CopyFile(dir / "update" / "Sorvane3", dir / "Sorvane3", false, error));
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(ReadFile(dir / "Sorvane3"), "old program");

    ASSERT_TRUE(pfs::CopyFile(dir / "update" / "Sorvane3", dir / "Sorvane3", true, error))
        << error.message();
    EXPECT_EQ(ReadFile(dir / "Sorvane3"), "new program");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "Sorvane3").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // A link in the target's place is replaced, never written through.
    ASSERT_TRUE(pfs::CopyFile(dir / "update" / "Sorvane3", dir / "linked", true, error));
    EXPECT_EQ(ReadFile(dir / "elsewhere.txt"), "not to be touched");
    EXPECT_FALSE(stdfs::is_symlink(dir / "linked"));

    // A directory as source fails with is_a_directory, and a missing source with
    // no_such_file_or_directory; neither creates "copy".
    EXPECT_FALSE(pfs::CopyFile(dir / "update", dir / "copy", true, error));
    EXPECT_EQ(error, std::errc::is_a_directory);
    EXPECT_FALSE(pfs::CopyFile(dir / "missing", dir / "copy", true, error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    // The final listing shows that no temporary file remains from the successful copies or from
    // the failed ones.
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{"Sorvane3", "elsewhere.txt", "linked", "update"}));
}

TEST(FsCopy, ASourceIsNeitherFollowedThroughALinkNorWaitedOn) {
    TempDir dir;
    WriteFile(dir / "elsewhere.txt", "not to be copied");
    stdfs::create_symlink(dir / "elsewhere.txt", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::error_code error;

    // A source that is a link is refused with too_many_symbolic_link_levels instead of copying the
    // file it leads to.
    EXPECT_FALSE(pfs::CopyFile(dir / "link", dir / "copy", true, error));
    EXPECT_EQ(error, std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(stdfs::exists(dir / "copy"));

    // Opening a FIFO for reading waits for a writer, who may never come.
    auto copying = std::async(std::launch::async, [&] {
        std::error_code fifoError;
        bool copied = pfs::CopyFile(dir / "fifo", dir / "copy", true, fifoError);
        return std::make_pair(copied, fifoError);
    });
    if (copying.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the copy waits for a writer of the FIFO";
        ::close(::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK));  // release it
    }
    auto [copied, fifoError] = copying.get();
    EXPECT_FALSE(copied);
    // A FIFO source is refused with invalid_argument, and no target is created.
    EXPECT_EQ(fifoError, std::errc::invalid_argument);
    EXPECT_FALSE(stdfs::exists(dir / "copy"));
}

TEST(FileReplace, ASecretFileGetsExactlyItsModeAndACreateKeepsAnExistingFile) {
    TempDir dir;
    const stdfs::path file = dir / "secret.txt";
    // With the umask at 0, a create that did not set the mode itself would leave 0666. Getting
    // 0600 therefore shows that ReplaceFile sets the mode explicitly.
    const mode_t umaskBefore = ::umask(0);  // a plain create would then give 0666
    std::error_code error;
    EXPECT_TRUE(platform::ReplaceFile(file, "one", error, {.createOnly = true})) << error.message();
    EXPECT_EQ(stdfs::status(file).permissions(),
              stdfs::perms::owner_read | stdfs::perms::owner_write);
    // createOnly refuses a file that already exists with file_exists and keeps its content "one".
    EXPECT_FALSE(platform::ReplaceFile(file, "two", error, {.createOnly = true}));
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(ReadFile(file), "one");

    // A replace over an existing file sets the mode too, where a plain replace keeps the old one.
    stdfs::permissions(file, stdfs::perms::all);
    // The file was just set to every permission; after the replace it must again be exactly owner
    // read and write.
    EXPECT_TRUE(platform::ReplaceFile(file, "three", error, {}));
    ::umask(umaskBefore);
    EXPECT_EQ(ReadFile(file), "three");
    EXPECT_EQ(stdfs::status(file).permissions(),
              stdfs::perms::owner_read | stdfs::perms::owner_write);
    // Only secret.txt may remain, so the temporary file used for the replace must have been
    // renamed or removed.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"secret.txt"}) << "no temporary left";
}

// kAppend adds all parts in order on each call, so two calls give the parts twice. kTruncate
// through a link rewrites the file it leads to and leaves the link in place.
TEST(FsWriteRegularFile, AppendsOrReplacesAFileOrWhatALinkLeadsTo) {
    TempDir dir;
    const std::string_view parts[] = {"one ", "two\n"};
    std::error_code error;
    ASSERT_TRUE(pfs::WriteRegularFile(dir / "log.txt", parts, pfs::WriteMode::kAppend, error));
    ASSERT_TRUE(pfs::WriteRegularFile(dir / "log.txt", parts, pfs::WriteMode::kAppend, error));
    EXPECT_EQ(ReadFile(dir / "log.txt"), "one two\none two\n");

    stdfs::create_symlink(dir / "log.txt", dir / "link.txt");
    const std::string_view shorter[] = {"new"};
    ASSERT_TRUE(pfs::WriteRegularFile(dir / "link.txt", shorter, pfs::WriteMode::kTruncate, error));
    EXPECT_EQ(ReadFile(dir / "log.txt"), "new");
    EXPECT_TRUE(stdfs::is_symlink(dir / "link.txt"));
}

// A FIFO, a link to a character device, a directory and a dangling link are refused in both write
// modes, each with the error listed in its Case. The dangling link gives file_exists, so its
// target is never created.
TEST(FsWriteRegularFile, NeitherWaitsOnNorWritesWhatIsNoRegularFile) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    stdfs::create_symlink("/dev/zero", dir / "zero");
    stdfs::create_directory(dir / "folder");
    stdfs::create_symlink(dir / "nowhere", dir / "dangling");
    // A reader keeps the FIFO open, so that a blocking open would succeed and write to it.
    const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    struct Case {
        const char* name;
        std::errc want;
    };
    for (const Case& c :
         {Case{"fifo", std::errc::invalid_argument}, Case{"zero", std::errc::invalid_argument},
          Case{"folder", std::errc::is_a_directory}, Case{"dangling", std::errc::file_exists}}) {
        for (pfs::WriteMode mode : {pfs::WriteMode::kAppend, pfs::WriteMode::kTruncate}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << static_cast<int>(mode));
            const std::string_view parts[] = {"line\n"};
            std::error_code error;
            EXPECT_FALSE(pfs::WriteRegularFile(dir / c.name, parts, mode, error));
            EXPECT_EQ(error, c.want);
        }
    }
    // Nothing may have reached the FIFO: the non-blocking read returns 0 or -1, never a byte.
    char byte = 0;
    EXPECT_LT(::read(reader, &byte, 1), 1);
    ::close(reader);
    ::unlink((dir / "fifo").c_str());
    // Without a reader, an open for writing would wait for one.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string_view parts[] = {"line\n"};
    std::error_code error;
    // With no reader, a blocking open for writing would wait forever, so a prompt invalid_argument
    // shows that the FIFO is refused without waiting.
    EXPECT_FALSE(pfs::WriteRegularFile(dir / "fifo", parts, pfs::WriteMode::kAppend, error));
    EXPECT_EQ(error, std::errc::invalid_argument);
    // None of the attempts through the dangling link created the file it points to.
    EXPECT_FALSE(stdfs::exists(dir / "nowhere"));
}
