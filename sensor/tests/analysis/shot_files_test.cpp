// The files of a shot folder: the analysis image layout, shot.ini, the folder itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "camera/main_camera.h"
#include "handoff/shot_images.h"
#include "handoff/shot_output.h"
#include "platform/debug_log.h"
#include "platform/profile.h"
#include "platform/testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFile;

// What WriteGreyBmp makes of a frame.
std::string GreyBmpOf(const std::vector<unsigned char>& frame, int width, int height) {
    platform::testing::TempDir dir;
    WriteGreyBmp(frame.data(), width, height, (dir / "image.bmp").c_str());
    return ReadFile(dir / "image.bmp");
}

TEST(WriteGreyBmp, QuarterBlocksInReverseEachWithThirtyZeros) {
    platform::testing::TempDir dir;
    const int W = 8, H = 6;  // 48 bytes, quarters of 12
    std::vector<unsigned char> frame(W * H);
    std::iota(frame.begin(), frame.end(), 1);
    const fs::path path = dir / "image_0.bmp";
    WriteGreyBmp(frame.data(), W, H, path.c_str());

    const std::string file = ReadFile(path);
    ASSERT_EQ(file.size(), static_cast<std::size_t>(W * H + 120));
    std::size_t at = 0;
    for (int block = 3; block >= 0; --block) {
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(static_cast<unsigned char>(file[at++]), frame[block * 12 + k]);
        for (int k = 0; k < 30; ++k) EXPECT_EQ(file[at++], '\0');
    }
}

TEST(WriteGreyBmp, AFileThatCannotBeOpenedGetsNothing) {
    platform::testing::TempDir dir;
    std::vector<unsigned char> frame(16, 9);
    WriteGreyBmp(frame.data(), 4, 4, (dir / "missing" / "image_0.bmp").c_str());
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A camera that was never opened, working in a temporary directory.
class ShotFolderTest : public testing::Test {
  protected:
    ShotFolderTest() {
        m_camera.m_whiteNum.SetDefaults(SENSOR_TOP_MAIN);
        std::snprintf(m_camera.m_workDir, sizeof m_camera.m_workDir, "%s", m_dir.Path().c_str());
    }
    // Opens the folder and gives it a log line, `frame` as "image_0.bmp" and "shot.ini".
    static void FillShot(ShotFolder& folder, const char* line,
                         const std::vector<unsigned char>& frame) {
        folder.Open();
        folder.Line(line);
        folder.Image(frame.data(), kSide, kSide, "image_0.bmp");
        folder.ShotIni();
    }
    static constexpr int kSide = 320;  // the region's size
    platform::testing::TempDir m_dir;
    CMainCamera m_camera;
};

TEST_F(ShotFolderTest, NamedByTimeAndRoleUnderData) {
    ShotFolder folder(m_camera);
    EXPECT_NE(folder.Name().find("(TopMain)"), std::string::npos);
    EXPECT_EQ(folder.Path(), (m_dir / "data" / folder.Name()).string());
    EXPECT_FALSE(fs::exists(folder.Path()));  // nothing before the burst is in
    folder.Open();
    EXPECT_TRUE(fs::is_directory(folder.Path()));
    EXPECT_TRUE(fs::is_directory(m_dir / "data" / "club_path"));
    folder.Log("-> exp : %d <-\n", 5);
    folder.Flush();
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
    first.Flush();
    EXPECT_EQ(ReadFile(first.LogPath()), "-> first <-\n");
    EXPECT_EQ(ReadFile(second.LogPath()), "-> second <-\n");
}

TEST_F(ShotFolderTest, MovedWithItsFilesAndNeverOntoAnotherFolder) {
    ShotFolder folder(m_camera);
    folder.Open();
    folder.Log("-> kept <-\n");
    const std::string timeName = folder.Path();
    fs::create_directory(timeName + "(fps)---");
    folder.Move("(fps)---");  // taken: the folder stays under its time name
    EXPECT_TRUE(fs::exists(timeName + "/log.txt"));
    folder.Move("---");
    EXPECT_FALSE(fs::exists(timeName));
    EXPECT_EQ(ReadFile(timeName + "---/log.txt"), "-> kept <-\n");
    EXPECT_EQ(folder.Path(), timeName + "---");
}

// The files wait in memory until the folder gets its final name, which comes only once they
// are written.
TEST_F(ShotFolderTest, KeepsItsFilesUntilItsFinalNameAndNamesItOnlyOnceTheyAreWritten) {
    ShotFolder folder(m_camera);
    const std::vector<unsigned char> frame(kSide * kSide, 7);
    FillShot(folder, "-> kept <-\n", frame);
    EXPECT_TRUE(fs::is_empty(folder.Path()));
    const std::string timeName = folder.Path();
    folder.Move("---");
    EXPECT_FALSE(fs::exists(timeName));
    EXPECT_EQ(ReadFile(timeName + "---/log.txt"), "-> kept <-\n");
    EXPECT_EQ(ReadFile(timeName + "---/image_0.bmp"), GreyBmpOf(frame, kSide, kSide));
    EXPECT_TRUE(fs::exists(timeName + "---/shot.ini"));
}

// The next shot's folder, made while this one still keeps its files, writes its own at once;
// neither loses a file, and the camera's store serves the shot after them afresh.
TEST_F(ShotFolderTest, AShotWhileTheLastOneKeepsItsFilesLosesNothing) {
    const std::vector<unsigned char> first(kSide * kSide, 1), second(kSide * kSide, 2);
    ShotFolder kept(m_camera);
    FillShot(kept, "-> first <-\n", first);
    std::string secondPath;
    {
        ShotFolder next(m_camera);
        FillShot(next, "-> second <-\n", second);
        EXPECT_EQ(ReadFile(next.LogPath()), "-> second <-\n");
        EXPECT_EQ(ReadFile(fs::path(next.Path()) / "image_0.bmp"), GreyBmpOf(second, kSide, kSide));
        EXPECT_TRUE(fs::exists(fs::path(next.Path()) / "shot.ini"));
        next.Move("(S 2)");
        secondPath = next.Path();
    }
    kept.Log("-> first again <-\n");
    kept.Image(first.data(), kSide, kSide, "image_1.bmp");
    kept.Move("(S 1)");
    EXPECT_EQ(ReadFile(kept.LogPath()), "-> first <-\n-> first again <-\n");
    for (const char* image : {"image_0.bmp", "image_1.bmp"})
        EXPECT_EQ(ReadFile(fs::path(kept.Path()) / image), GreyBmpOf(first, kSide, kSide)) << image;
    EXPECT_TRUE(fs::exists(fs::path(kept.Path()) / "shot.ini"));
    EXPECT_EQ(ReadFile(fs::path(secondPath) / "log.txt"), "-> second <-\n");

    ShotFolder after(m_camera);
    after.Open();
    after.Log("-> third <-\n");
    EXPECT_TRUE(fs::is_empty(after.Path()));
    after.Move("---");
    EXPECT_EQ(ReadFile(after.LogPath()), "-> third <-\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(after.Path()), fs::directory_iterator()), 1);
}

// A folder that is gone when its files are due: the debug output says so, under the shot's
// name.
TEST_F(ShotFolderTest, AWriteThatFailsSaysSo) {
    ShotFolder folder(m_camera);
    FillShot(folder, "-> kept <-\n", std::vector<unsigned char>(kSide * kSide, 7));
    const std::string name = folder.Name();
    fs::remove(folder.Path());
    std::ofstream(folder.Path()) << "a file where the folder was";
    platform::debug_log::Capture debug;
    folder.Move("---");
    EXPECT_TRUE(debug.Contains("-> Shot Output Failed - " + name + " <-\n")) << debug.Text();
}

TEST_F(ShotFolderTest, ShotIniDescribesTheBallAndTheWindows) {
    ShotFolder folder(m_camera);
    folder.Open();
    m_camera.m_trackedAreas.foundBall.Set(150, 240, 23, 17);
    m_camera.m_trackedAreas.trigger.Set(131, 196, 60, 40);
    m_camera.m_trackedAreas.ballCheck.Set(40, 0, 240, 236);
    m_camera.m_clubType = CLUB_IRON;
    m_camera.m_fpsForFrame2Frame = 396.5f;
    folder.ShotIni();
    m_camera.m_trackedAreas.foundBall.Set(1, 2, 3, 4);  // the values as they were at the call count
    folder.Flush();
    const fs::path ini = fs::path(folder.Path()) / "shot.ini";
    namespace profile = platform::profile;
    EXPECT_EQ(profile::ReadInt(ini, "foundBallArea", "x", -1), 150);
    EXPECT_EQ(profile::ReadInt(ini, "foundBallArea", "height", -1), 17);
    EXPECT_EQ(profile::ReadInt(ini, "triggerArea", "y", -1), 196);
    EXPECT_EQ(profile::ReadInt(ini, "ballCheckArea", "width", -1), 240);
    EXPECT_EQ(profile::ReadInt(ini, "clubType", "type", -1), CLUB_IRON);
    EXPECT_EQ(profile::ReadString(ini, "fps", "fpsForFrame2Frame", ""), "396.500000");
}

}  // namespace
