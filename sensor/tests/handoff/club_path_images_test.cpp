// Pictures of grey frames: the in-memory BMP, the club-path pictures and their folder.
#include "handoff/club_path_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/main_camera.h"
#include "platform/testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using platform::image::GreyImage;

// Reads a little-endian 32-bit field that starts at byte at. The fourth byte is widened before the
// shift by 24, so its top bit cannot reach the sign bit of an int.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

// Reads the written file back and parses it as a BMP, so the tests check pixels and sizes rather
// than raw bytes.
std::unique_ptr<GreyImage> Load(const fs::path& file) {
    const std::string bytes = platform::testing::ReadFile(file);
    return GreyImage::FromBmp(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(GreyPicture, IsTheFrameAsAnEightBitBmpWithItsGreyPalette) {
    // Five columns: rows are padded to eight bytes.
    const std::vector<std::uint8_t> frame = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // The picture is 5 wide and 3 high: 15 bytes, with the frame's first row holding 1 to 5.
    auto picture = MakeGreyImage(5, frame.data(), 3);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Width(), 5);
    EXPECT_EQ(picture->Height(), 3);
    EXPECT_EQ(picture->Pixel(0, 0), 1);  // the frame's first row is the top row
    EXPECT_EQ(picture->Pixel(4, 2), 15);

    const std::vector<std::uint8_t> bmp = picture->ToBmp();
    // Each 5-byte row is padded to 8 bytes, a multiple of 4, so the pixels take 8 x 3 = 24 bytes.
    // The 14-byte file header, the 40-byte info header and 256 four-byte palette entries add 1078
    // before the pixels.
    ASSERT_EQ(bmp.size(), 8u * 3 + 1078);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // In the standard BMP layout these offsets hold the file size, the reserved word, the pixel
    // offset, the info header size, the width and the height. Offset 26 packs one plane and 8 bits
    // per pixel into one read; after it come no compression, the image size of 24, and 256 colours
    // used and 256 important.
    EXPECT_EQ(U32(bmp, 2), 8u * 3 + 1078);
    EXPECT_EQ(U32(bmp, 6), 0u);
    EXPECT_EQ(U32(bmp, 10), 1078u);
    EXPECT_EQ(U32(bmp, 14), 40u);
    EXPECT_EQ(U32(bmp, 18), 5u);
    EXPECT_EQ(U32(bmp, 22), 3u);  // bottom-up
    EXPECT_EQ(U32(bmp, 26), 1u | 8u << 16);
    EXPECT_EQ(U32(bmp, 30), 0u);
    EXPECT_EQ(U32(bmp, 34), 24u);
    EXPECT_EQ(U32(bmp, 46), 256u);
    EXPECT_EQ(U32(bmp, 50), 256u);
    // The palette starts at byte 54. The test expects entry k to hold k in all four of its bytes,
    // so every palette entry is a grey.
    for (std::uint32_t k : {0u, 1u, 128u, 255u}) EXPECT_EQ(U32(bmp, 54 + 4 * k), k * 0x01010101u);
    // Rows are stored bottom-up, so the first stored row is the frame's last (11 to 15). The
    // frame's first row starts two padded rows later, at 1078 + 16.
    const std::vector<std::uint8_t> lastRowFirst(bmp.begin() + 1078, bmp.begin() + 1083);
    EXPECT_EQ(lastRowFirst, (std::vector<std::uint8_t>{11, 12, 13, 14, 15}));
    EXPECT_EQ(bmp[1078 + 16], 1);  // the first row comes last

    // A null frame or a zero width produces no picture.
    EXPECT_FALSE(MakeGreyImage(5, nullptr, 3));
    EXPECT_FALSE(MakeGreyImage(0, frame.data(), 3));
}

class ClubPathPicture : public ::testing::Test {
  protected:
    // 320 x 320: by column (x / 2) or by row (y - 120 from the crop's first row on).
    static std::vector<std::uint8_t> Frame(bool byColumn) {
        std::vector<std::uint8_t> frame(320 * 320);
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 320; ++x)
                frame[y * 320 + x] =
                    static_cast<std::uint8_t>(byColumn ? x / 2 : (y >= 120 ? y - 120 : 255));
        return frame;
    }
    std::string Path(const char* name) const { return (m_dir / name).string(); }

    platform::testing::TempDir m_dir;
};

TEST_F(ClubPathPicture, ShowsTheLowestRowsAroundTheBallScaledTo320By400) {
    struct Case {
        int column;
        int left, right;  // source columns kept
    };
    // The kept columns reach 80 to each side of the ball column and are clipped at the frame's
    // edges without shifting. Column 50 keeps 0 to 130, and column 300 keeps 220 to 320.
    for (auto c : {Case{50, 0, 130}, Case{80, 0, 160}, Case{200, 120, 280}, Case{300, 220, 320}}) {
        SCOPED_TRACE(c.column);
        const auto columns = Frame(true);
        ASSERT_TRUE(
            SaveClubPathImage(columns.data(), 320, 320, Path("c.bmp").c_str(), c.column, 0));
        auto picture = Load(m_dir / "c.bmp");
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Width(), 320);
        EXPECT_EQ(picture->Height(), 400);
        const int kept = c.right - c.left;
        // Output column x samples source column left + (2x + 1) * kept / 640 in integer
        // arithmetic, which is the centre of each of the 320 output columns. For column 200 that
        // gives (120 + 0) / 2 = 60 at x = 0, and (120 + 159) / 2 = 139 at x = 319.
        EXPECT_EQ(picture->Pixel(0, 0), (c.left + kept / 640) / 2);
        EXPECT_EQ(picture->Pixel(319, 200), (c.left + 639 * kept / 640) / 2);
    }
    const auto rows = Frame(false);
    // The 400 rows of the picture come from frame rows 120 to 319, the lowest 200 rows, each shown
    // twice. None of the 255 rows above them appear.
    ASSERT_TRUE(SaveClubPathImage(rows.data(), 320, 320, Path("r.bmp").c_str(), 160, 0));
    auto picture = Load(m_dir / "r.bmp");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Pixel(10, 0), 0);      // row 120 of the frame at the top
    EXPECT_EQ(picture->Pixel(10, 399), 199);  // its last row at the bottom
}

TEST_F(ClubPathPicture, IsTurnedByItsAngle) {
    const auto frame = Frame(true);
    // A 90-degree turn swaps the picture's sides, so 320 x 400 becomes 400 x 320.
    ASSERT_TRUE(SaveClubPathImage(frame.data(), 320, 320, Path("t.bmp").c_str(), 160, 90.0f));
    auto picture = Load(m_dir / "t.bmp");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Width(), 400);
    EXPECT_EQ(picture->Height(), 320);
}

// A frame one column short of 160 or one row short of 200 is refused and leaves no file behind.
// Exactly 160 x 200 is accepted.
TEST_F(ClubPathPicture, NeedsAFrameOfAtLeast160By200) {
    const std::vector<std::uint8_t> frame(320 * 320, 9);
    EXPECT_FALSE(SaveClubPathImage(frame.data(), 159, 320, Path("a.bmp").c_str(), 50, 0));
    EXPECT_FALSE(SaveClubPathImage(frame.data(), 320, 199, Path("b.bmp").c_str(), 50, 0));
    EXPECT_TRUE(SaveClubPathImage(frame.data(), 160, 200, Path("c.bmp").c_str(), 50, 0));
    EXPECT_FALSE(fs::exists(m_dir / "a.bmp"));
    EXPECT_FALSE(fs::exists(m_dir / "b.bmp"));
    EXPECT_TRUE(fs::exists(m_dir / "c.bmp"));
}

// A camera whose frames tell the pictures apart: the frame before the trigger k is 10 + k,
// burst frame i is 100 + i.
class ClubPathFolder : public ::testing::Test {
  protected:
    // Sets up the camera's defaults and points its work directory at the temp folder. It fills
    // history frame k with 10 + k and burst frame i with 100 + i, places a found ball, and creates
    // data/club_path, the folder the refresh writes into.
    void SetUp() override {
        m_camera.m_whiteNum.SetDefaults(SENSOR_TOP_MAIN);
        std::strcpy(m_camera.m_workDir, m_dir.Path().c_str());
        const std::size_t bytes = 320 * 320;
        for (int k = 0; k < CMainCamera::kHistoryFrames; ++k) {
            m_camera.m_prevFrames[k] = std::make_unique<unsigned char[]>(bytes);
            std::memset(m_camera.m_prevFrames[k].get(), 10 + k, bytes);
        }
        m_camera.m_burstFrames =
            std::make_unique<unsigned char[]>(CMainCamera::kBurstFrames * bytes);
        for (int i = 0; i < CMainCamera::kBurstFrames; ++i)
            std::memset(m_camera.m_burstFrames.get() + i * bytes, 100 + i, bytes);
        m_camera.m_trackedAreas.foundBall.Set(150, 200, 23, 22);
        fs::create_directories(Folder());
    }

    fs::path Folder() const { return m_dir / "data" / "club_path"; }
    // The names are sorted, so comparisons do not depend on the order in which the directory lists
    // its entries.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    platform::testing::TempDir m_dir;
    CMainCamera m_camera;
};

TEST_F(ClubPathFolder, HoldsTheFramesBeforeTheTriggerAndTheBurstUpToTheFirstFrameWithoutSpeed) {
    // A stale picture and a subfolder with a file in it. Neither may survive, because afterwards
    // the folder must hold exactly image_0 to image_9.
    platform::testing::WriteFile(Folder() / "image_12.bmp", "old");
    fs::create_directories(Folder() / "old");
    platform::testing::WriteFile(Folder() / "old" / "x.bmp", "old");
    ShotRecord shot;
    // Every burst record starts without a speed, and then balls 1 to 5 get one. Ball 7 has a speed
    // too, but ball 6 without one comes first, so ball 7 adds no picture.
    for (CBalls& record : shot.balls) record.m_ball.m_speed = SHOT_NO_VALUE;
    for (int i = 1; i <= 5; ++i) shot.balls[i].m_ball.m_speed = 30.0f + i;
    shot.balls[7].m_ball.m_speed = 40.0f;  // after the gap: not shown

    ASSERT_TRUE(RefreshClubPathImages(m_camera, shot, 30));
    std::vector<std::string> want;
    for (int n = 0; n <= 9; ++n) want.push_back("image_" + std::to_string(n) + ".bmp");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(), want);
    for (int n = 0; n <= 9; ++n) {
        SCOPED_TRACE(n);
        auto picture = Load(Folder() / ("image_" + std::to_string(n) + ".bmp"));
        ASSERT_TRUE(picture);
        // Images 0 to 3 are expected to carry the history values 10 to 13, and images 4 to 9 the
        // burst frames 0 to 5.
        EXPECT_EQ(picture->Pixel(160, 200), n < 4 ? 10 + n : 100 + (n - 4));
    }
}

TEST_F(ClubPathFolder, IsNeverReachedThroughALink) {
    platform::testing::TempDir elsewhere;
    platform::testing::WriteFile(elsewhere / "keep.txt", "mine");
    fs::remove(Folder());
    fs::create_directory_symlink(elsewhere.Path(), Folder());
    EXPECT_FALSE(RefreshClubPathImages(m_camera, ShotRecord(), 30));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.Path()), fs::directory_iterator()), 1);

    fs::remove(Folder());
    EXPECT_FALSE(
        RefreshClubPathImages(m_camera, ShotRecord(), 30));  // no folder: nothing to refresh
}

}  // namespace
