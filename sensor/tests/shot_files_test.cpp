// The files of a shot folder: the analysis image layout, shot.ini, the folder itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <vector>

#include "camera/main_camera.h"
#include "handoff/shot_images.h"
#include "handoff/shot_output.h"
#include "platform/profile.h"
#include "platform/testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFile;

TEST(WriteGreyBmp, QuarterBlocksInReverseEachWithThirtyZeros) {
    platform::testing::TempDir dir;
    const int W = 8, H = 6;  // 48 bytes, quarters of 12
    std::vector<unsigned char> frame(W * H);
    // Counting up from 1 gives each of the 48 bytes its own value, so a block written in the wrong
    // place or order changes what the loop below reads.
    std::iota(frame.begin(), frame.end(), 1);
    const fs::path path = dir / "image_0.bmp";
    WriteGreyBmp(frame.data(), W, H, path.c_str());

    const std::string file = ReadFile(path);
    // The extra 120 bytes are the four runs of 30 zero bytes, one after each quarter.
    ASSERT_EQ(file.size(), static_cast<std::size_t>(W * H + 120));
    std::size_t at = 0;
    // With these sizes the file should start with frame[36..47] (values 37 to 48) and 30 zeros,
    // then frame[24..35], and end with frame[0..11] and its zeros.
    for (int block = 3; block >= 0; --block) {
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(static_cast<unsigned char>(file[at++]), frame[block * 12 + k]);
        for (int k = 0; k < 30; ++k) EXPECT_EQ(file[at++], '\0');
    }
}

TEST(WriteGreyBmp, AFileThatCannotBeOpenedGetsNothing) {
    platform::testing::TempDir dir;
    std::vector<unsigned char> frame(16, 9);
    // The parent directory is not created, so the write has nowhere to go and must leave nothing
    // behind.
    WriteGreyBmp(frame.data(), 4, 4, (dir / "missing" / "image_0.bmp").c_str());
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A camera that was never opened, working in a temporary directory.
class ShotFolderTest : public testing::Test {
  protected:
    ShotFolderTest() {
        m_camera.m_whiteNum.SetDefaults(SENSOR_TOP_MAIN);
        // snprintf cuts the temporary path short if it does not fit in m_workDir.
        std::snprintf(m_camera.m_workDir, sizeof m_camera.m_workDir, "%s", m_dir.Path().c_str());
    }
    platform::testing::TempDir m_dir;
    CMainCamera m_camera;
};

// The folder name carries a role tag for the top main and top side cameras and none for the check
// view, and it lies under the work directory's data folder.
TEST_F(ShotFolderTest, NamedByTimeAndRoleUnderData) {
    ShotFolder folder(m_camera);
    EXPECT_NE(folder.Name().find("(TopMain)"), std::string::npos);
    EXPECT_EQ(folder.Path(), (m_dir / "data" / folder.Name()).string());
    EXPECT_FALSE(fs::exists(folder.Path()));  // nothing before the burst is in
    folder.Open();
    EXPECT_TRUE(fs::is_directory(folder.Path()));
    EXPECT_TRUE(fs::is_directory(m_dir / "data" / "club_path"));
    // Log takes a printf-style format and writes the text to the folder's log file.
    folder.Log("-> exp : %d <-\n", 5);
    EXPECT_EQ(ReadFile(folder.LogPath()), "-> exp : 5 <-\n");

    m_camera.m_sensorType = SENSOR_TOP_SIDE;
    EXPECT_NE(ShotFolder(m_camera).Name().find("(TopSide)"), std::string::npos);
    m_camera.m_sensorType = SENSOR_CHECK_VIEW;
    EXPECT_EQ(ShotFolder(m_camera).Name().find('('), std::string::npos);
}

TEST_F(ShotFolderTest, ASecondShotInTheSameSecondGetsAFolderOfItsOwn) {
    ShotFolder first(m_camera);
    first.Open();
    first.Log("-> first <-\n");
    // The clock may have moved on between the two names; then there is nothing to share.
    ShotFolder second(m_camera);
    if (second.Name() != first.Name()) GTEST_SKIP() << "the second changed between the shots";
    second.Open();
    EXPECT_EQ(second.Name(), first.Name() + "_2");
    second.Log("-> second <-\n");
    EXPECT_EQ(ReadFile(first.LogPath()), "-> first <-\n");
    EXPECT_EQ(ReadFile(second.LogPath()), "-> second <-\n");
}

// Move adds its suffix to the time name; when a folder with the new name already exists, the
// folder and its files stay where they were.
TEST_F(ShotFolderTest, MovedWithItsFilesAndNeverOntoAnotherFolder) {
    ShotFolder folder(m_camera);
    folder.Open();
    folder.Log("-> kept <-\n");
    const std::string timeName = folder.Path();
    fs::create_directory(timeName + "(fps)---");
    folder.Move("(fps)---");  // taken: the folder stays under its time name
    EXPECT_TRUE(fs::exists(timeName + "/log.txt"));
    folder.Move("---");
    // After a successful Move, Path follows the new name and the log file moves with the folder.
    EXPECT_FALSE(fs::exists(timeName));
    EXPECT_EQ(ReadFile(timeName + "---/log.txt"), "-> kept <-\n");
    EXPECT_EQ(folder.Path(), timeName + "---");
}

TEST_F(ShotFolderTest, ShotIniDescribesTheBallAndTheWindows) {
    ShotFolder folder(m_camera);
    folder.Open();
    m_camera.m_foundBallArea.Set(150, 240, 23, 17);
    m_camera.m_triggerArea.Set(131, 196, 60, 40);
    m_camera.m_ballCheckArea.Set(40, 0, 240, 236);
    m_camera.m_clubType = CLUB_IRON;
    m_camera.m_fpsForFrame2Frame = 396.5f;
    folder.ShotIni();
    const fs::path ini = fs::path(folder.Path()) / "shot.ini";
    namespace profile = platform::profile;
    EXPECT_EQ(profile::ReadInt(ini, "foundBallArea", "x", -1), 150);
    EXPECT_EQ(profile::ReadInt(ini, "foundBallArea", "height", -1), 17);
    EXPECT_EQ(profile::ReadInt(ini, "triggerArea", "y", -1), 196);
    EXPECT_EQ(profile::ReadInt(ini, "ballCheckArea", "width", -1), 240);
    EXPECT_EQ(profile::ReadInt(ini, "clubType", "type", -1), CLUB_IRON);
    // The fps value is written with six decimals, so 396.5 is read back as "396.500000".
    EXPECT_EQ(profile::ReadString(ini, "fps", "fpsForFrame2Frame", ""), "396.500000");
}

}  // namespace
