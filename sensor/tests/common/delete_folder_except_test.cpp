/*
 * Checks DeleteFolderExcept, which empties a folder. Every file goes whatever its name; a
 * subfolder stays when its name holds one of the two keep strings and is removed otherwise; the
 * fourth argument removes the folder itself too. It returns 1 when the work completes, and 0 when
 * the folder cannot be listed, a kept folder sits inside one being removed, or the stop flag is
 * already set. Symbolic links are unlinked without being followed, and each test builds its tree
 * under a fresh temporary directory with Touch.
 */
#include "common/delete_folder_except.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_env.h"

namespace stdfs = std::filesystem;
using platform::testing::TempDir;

namespace {

// Creates missing parent folders first, so a deep file is set up in one call.
void Touch(const stdfs::path& file) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

}  // namespace

TEST(DeleteFolderExcept, EmptiesTheFolderButForSubFoldersNamingAKeepString) {
    TempDir dir;
    const stdfs::path folder = dir / "club_path";
    Touch(folder / "image_0.bmp");
    Touch(folder / "TT.txt");  // a file is deleted whatever its name
    Touch(folder / "old" / "deep" / "image.bmp");
    Touch(folder / "keep-TT" / "image.bmp");
    // The file named TT.txt and the whole old tree go, while keep-TT stays, leaving one entry.
    EXPECT_EQ(DeleteFolderExcept(folder.c_str(), "TT", "TT", false), 1);
    EXPECT_TRUE(stdfs::exists(folder));
    EXPECT_TRUE(stdfs::exists(folder / "keep-TT" / "image.bmp"));
    EXPECT_EQ(std::distance(stdfs::directory_iterator(folder), stdfs::directory_iterator()), 1);

    // With no keep strings and the removal flag set, the folder itself goes.
    EXPECT_EQ(DeleteFolderExcept(folder.c_str(), nullptr, nullptr, true), 1);
    EXPECT_FALSE(stdfs::exists(folder));
    EXPECT_EQ(DeleteFolderExcept(folder.c_str(), "TT", "TT", false), 0);  // cannot be listed
}

// The keep strings name folders inside the one being emptied: a working directory whose own
// path holds one ("/home/MATT", a dated folder) keeps nothing for it.
TEST(DeleteFolderExcept, TheFoldersOwnPathIsNotLookedAtForTheKeepStrings) {
    TempDir dir;
    // The folder's own path holds both keep strings, yet only names below the folder are compared.
    const stdfs::path folder = dir / "MATT-2026-12-16" / "data" / "club_path";
    Touch(folder / "old" / "image.bmp");
    Touch(folder / "old" / "keep-TT" / "image.bmp");
    Touch(folder / "2026-12-16-10-00-00(TopMain)" / "shot.ini");
    // Returns 0 because old holds a kept folder and so cannot be removed. The run folder at the
    // top matches the second keep string and stays.
    EXPECT_EQ(DeleteFolderExcept(folder.c_str(), "TT", "2026-12-16", false), 0);
    EXPECT_TRUE(stdfs::exists(folder / "2026-12-16-10-00-00(TopMain)" / "shot.ini"));
    // Below a removed folder the same rule holds for the path under the first one.
    EXPECT_TRUE(stdfs::exists(folder / "old" / "keep-TT" / "image.bmp"));
    EXPECT_FALSE(stdfs::exists(folder / "old" / "image.bmp"));
    // With the kept inner folder gone, a second run removes old and succeeds.
    stdfs::remove_all(folder / "old" / "keep-TT");
    EXPECT_EQ(DeleteFolderExcept(folder.c_str(), "TT", "2026-12-16", false), 1);
    EXPECT_FALSE(stdfs::exists(folder / "old"));
    EXPECT_TRUE(stdfs::exists(folder / "2026-12-16-10-00-00(TopMain)"));
}

TEST(DeleteFolderExcept, UnlinksSymbolicLinksAndNeverWalksThem) {
    TempDir dir;
    const stdfs::path folder = dir / "data", outside = dir / "outside";
    Touch(outside / "precious" / "file.txt");
    Touch(folder / "stray.txt");
    stdfs::create_directory_symlink(outside, folder / "link");
    // A link whose name holds a keep string is still just unlinked, as the empty folder afterwards
    // shows.
    stdfs::create_directory_symlink(outside / "precious", folder / "TT-link");
    stdfs::create_symlink(outside / "precious" / "file.txt", folder / "file-link");
    EXPECT_EQ(DeleteFolderExcept(folder.c_str(), "TT", "TT", false), 1);
    EXPECT_TRUE(stdfs::is_empty(folder));
    EXPECT_TRUE(stdfs::exists(outside / "precious" / "file.txt"));
}

// The failure at a-old, which holds a kept folder, ends the walk with 0, so b-old is left as
// found.
TEST(DeleteFolderExcept, AKeptFolderInsideARemovedOneStopsTheWalk) {
    TempDir dir;
    const stdfs::path folder = dir / "data";
    Touch(folder / "a-old" / "TT-inner" / "file.txt");
    Touch(folder / "b-old" / "file.txt");
    EXPECT_EQ(DeleteFolderExcept(folder.c_str(), "TT", "TT", false), 0);
    EXPECT_TRUE(stdfs::exists(folder / "a-old" / "TT-inner" / "file.txt"));
    EXPECT_TRUE(stdfs::exists(folder / "b-old" / "file.txt"));  // after the failure: untouched
}

TEST(DeleteFolderExcept, AStopRequestEndsTheWalkBeforeTheNextEntry) {
    TempDir dir;
    const stdfs::path folder = dir / "data";
    Touch(folder / "a.txt");
    Touch(folder / "old" / "b.txt");
    // With the flag already set, no entry is touched and 0 is returned; clearing it lets the same
    // call empty the folder.
    std::atomic<bool> stop{true};
    EXPECT_EQ(DeleteFolderExcept(folder.c_str(), "TT", "TT", false, &stop), 0);
    EXPECT_TRUE(stdfs::exists(folder / "a.txt"));
    stop = false;
    EXPECT_EQ(DeleteFolderExcept(folder.c_str(), "TT", "TT", false, &stop), 1);
    EXPECT_TRUE(stdfs::is_empty(folder));
}
