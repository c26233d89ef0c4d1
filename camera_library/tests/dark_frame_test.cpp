// Dark frames (BMP files, cutting to the region, averaging) and hot-pixel maps (the flash
// table's encoding), and the single-pixel tools, on a camera without a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/temp_env.h"
#include "support/bmp_files.h"
#include "support/offline_camera.h"

namespace {

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own temporary directory for the BMP files it writes.
class DarkFiles : public ::testing::Test {
  protected:
    std::string Path(const char* name) const { return (dir.Path() / name).string(); }
    platform::testing::TempDir dir;
};

// Writes m_darkFull as an 8-bit BMP and reads it back into a second camera of the same size. Only
// the low byte of each sample survives the file.
TEST_F(DarkFiles, SavedFramesLoadBackSampleForSample) {
    // 30 is not a multiple of 4: the rows are padded in the file.
    for (auto [width, height] : {std::pair{64, 48}, std::pair{30, 5}}) {
        SCOPED_TRACE(width);
        OfflineCamera saver(width, height);
        for (int i = 0; i < width * height; ++i)
            saver.m_darkFull[i] = static_cast<unsigned short>(0x100 | (i * 13) % 251);
        std::string path = Path("dark.bmp");
        // 1 means success, and a successful save also records the path in m_darkBmpPath.
        ASSERT_EQ(saver.SaveBMPToFile(path.data()), 1);
        EXPECT_STREQ(saver.m_darkBmpPath, path.c_str());
        // BMP rows are padded to a multiple of 4 bytes, so width 30 has a stride of 32.
        const int stride = (width + 3) / 4 * 4;
        const auto bytes = FileBytes(path);
        // 1078 bytes come before the pixels: a 14-byte file header, a 40-byte info header and 256
        // four-byte palette entries. For 30 x 5 the file is 1078 + 32 * 5 = 1238 bytes.
        ASSERT_EQ(bytes.size(), 1078u + static_cast<std::size_t>(stride) * height);
        EXPECT_EQ(bytes[0], 'B');
        // Offset 28 is the info header's bits-per-pixel field.
        EXPECT_EQ(bytes[28], 8);
        EXPECT_EQ(bytes[46], 0);  // 256 palette entries: 0x100
        EXPECT_EQ(bytes[47], 1);
        // The palette starts at byte 54 with four bytes an entry, so this is the first byte of
        // entry 200.
        EXPECT_EQ(bytes[54 + 4 * 200], 200);  // a grey palette

        OfflineCamera loader(width, height);
        ASSERT_EQ(loader.LoadBMPFromFile(path.data()), 1);
        // A successful load also switches subtraction on.
        EXPECT_TRUE(loader.m_darkSubtract);
        EXPECT_STREQ(loader.m_darkBmpPath, path.c_str());
        for (int i = 0; i < width * height; ++i)
            ASSERT_EQ(loader.m_darkFull[i], saver.m_darkFull[i] & 0xFF) << i;
    }
}

// Each broken file is written over the same path and loaded by a 64 x 48 camera. want is the
// return code: 0 for a malformed or short file, 7 for a well-formed BMP whose size or row order
// does not match the sensor.
TEST_F(DarkFiles, EveryKindOfBadFileLeavesTheDarkFrameAlone) {
    struct Case {
        const char* name;
        TestBmp bmp;
        int want;
    };
    // Builds a TestBmp with one field changed. The truncation cases show the defaults describe a
    // complete 64 x 48 8-bit file.
    const auto with = [](auto change) {
        TestBmp b;
        change(b);
        return b;
    };
    const std::vector<Case> cases = {
        {"24 bits a pixel", with([](TestBmp& b) { b.bitsPerPixel = 24; }), 0},
        {"another width", with([](TestBmp& b) { b.width = 60; }), 7},
        {"another height", with([](TestBmp& b) { b.height = 47; }), 7},
        {"top-down rows", with([](TestBmp& b) { b.height = -48; }), 7},
        {"not BM", with([](TestBmp& b) { b.magic[0] = 'X'; }), 0},
        {"compressed", with([](TestBmp& b) { b.compression = 1; }), 0},
        {"short file header", with([](TestBmp& b) { b.truncateTo = 10; }), 0},
        {"short info header", with([](TestBmp& b) { b.truncateTo = 40; }), 0},
        {"pixel data cut short", with([](TestBmp& b) { b.truncateTo = 1078 + 64 * 47; }), 0},
        {"pixel offset inside the header", with([](TestBmp& b) { b.pixelOffset = 20; }), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Path("bad.bmp");
        c.bmp.WriteTo(path);
        OfflineCamera cam(64, 48);
        // Sentinel sample: a refused file must not write into the dark frame, not even in part.
        cam.m_darkFull[5] = 77;
        EXPECT_EQ(cam.LoadBMPFromFile(path.data()), c.want);
        EXPECT_EQ(cam.m_darkFull[5], 77);
        EXPECT_FALSE(cam.m_darkSubtract);
    }
}

// A file that cannot be opened returns 6, and unlike a malformed file it also clears subtraction
// that was on.
TEST_F(DarkFiles, AMissingFileSwitchesSubtractionOff) {
    OfflineCamera cam(64, 48);
    cam.m_darkSubtract = true;
    std::string path = Path("missing.bmp");
    EXPECT_EQ(cam.LoadBMPFromFile(path.data()), 6);
    EXPECT_FALSE(cam.m_darkSubtract);
}

// A failed save returns 0 and leaves m_darkBmpPath as it was.
TEST_F(DarkFiles, FailedWritesAreReported) {
    OfflineCamera cam(64, 48);
    std::strcpy(cam.m_darkBmpPath, "/old/path.bmp");
    std::string noFolder = Path("missing/dark.bmp");
    EXPECT_EQ(cam.SaveBMPToFile(noFolder.data()), 0);
    // A device that takes nothing: the data cannot be flushed.
    char full[] = "/dev/full";
    // /dev/full opens but takes no data, so this failure shows only when the data is written or
    // flushed, not at the open.
    EXPECT_EQ(cam.SaveBMPToFile(full), 0);
    EXPECT_STREQ(cam.m_darkBmpPath, "/old/path.bmp");
    const unsigned char pixels[4] = {};
    // A width of 0 is refused with 0.
    EXPECT_EQ(CCameraBase::CreateBMP(0, 1, pixels, Path("empty.bmp").c_str()), 0);
}

// A sample is hot when it stands at least 31 above the mean. With mean 20, 51 is hot and 50 is
// not.
TEST(DarkRegion, HotPixelsStandThirtyOneAboveTheMean) {
    OfflineCamera cam(64, 32);
    for (int i = 0; i < 64 * 32; ++i) cam.m_darkFull[i] = 20;
    cam.m_darkFull[100] = 51;
    cam.m_darkFull[200] = 50;
    // The two raised samples add 61 over 2048 samples, which is too little to move the integer
    // mean off 20.
    cam.AdjustDarkBuff(cam.m_darkFull, cam.m_darkRoi);
    EXPECT_EQ(cam.m_darkMean, 20);
    ASSERT_EQ(cam.m_darkHotCount, 1);
    // The region here is the whole sensor, so the hot list's region index equals the sensor index.
    EXPECT_EQ(cam.m_darkHotList[0], 100u);
    EXPECT_EQ(cam.m_darkHotMap[100], 1u);
    EXPECT_EQ(cam.m_darkHotMap[200], 0u);
}

TEST(DarkRegion, TheRegionIsCutFromItsStartPosition) {
    OfflineCamera cam(64, 32);
    for (int i = 0; i < 64 * 32; ++i) cam.m_darkFull[i] = static_cast<unsigned short>(i % 200);
    // At bin 2, 8 x 4 output pixels cover 16 x 8 sensor pixels, so the dark region is 16 wide and
    // 8 tall.
    cam.SetResolution(8, 4, 2, IMAGE_8BIT);  // 16 x 8 sensor pixels
    cam.SetStartPos(10, 6);
    cam.AdjustDarkBuff(cam.m_darkFull, cam.m_darkRoi);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c)
            ASSERT_EQ(cam.m_darkRoi[r * 16 + c], cam.m_darkFull[64 * (6 + r) + 10 + c]);
    // A region that reaches past the sensor reads nothing from beyond it.
    cam.SetStartPos(60, 30);
    // From start 60, 30, a 16 x 8 region would span columns 60 to 75 and rows 30 to 37 of the 64 x
    // 32 sensor.
    cam.AdjustDarkBuff(cam.m_darkFull, cam.m_darkRoi);
}

// The frame count drops by one every 225000 us of exposure. Up to 100999 us gives 5, from 101000
// gives 4, from 326000 gives 3, from 551000 gives 2 and from 776000 gives 1.
TEST(DarkCapture, FrameCountFollowsTheExposure) {
    struct Case {
        std::uint64_t exposureUs;
        int frames;
    };
    for (Case c :
         {Case{100000, 5}, Case{100999, 5}, Case{101000, 4}, Case{325000, 4}, Case{326000, 3},
          Case{550000, 3}, Case{551000, 2}, Case{775000, 2}, Case{776000, 1}, Case{60000000, 1}}) {
        SCOPED_TRACE(c.exposureUs);
        OfflineCamera cam;
        cam.m_exposureUs = c.exposureUs;
        // Set to 3 to show that starting a capture resets the taken count to 0.
        cam.m_darkFramesTaken = 3;
        EXPECT_EQ(cam.GettingDark(true, 0), c.frames);
        EXPECT_EQ(cam.m_darkFramesToAverage, c.frames);
        EXPECT_EQ(cam.m_darkFramesTaken, 0);
        EXPECT_TRUE(cam.m_darkCapturing);
    }
}

// Region 16 x 8 at bin 1, placed at sensor column 32, row 16.
TEST(DarkCapture, TheAverageGoesToItsPlaceOnTheSensor) {
    OfflineCamera cam(64, 32);
    for (int i = 0; i < 64 * 32; ++i) cam.m_darkFull[i] = 3;
    cam.SetResolution(16, 8, 1, IMAGE_8BIT);
    cam.SetStartPos(32, 16);
    // 400000 us lies between 326000 and 550999, which gives 3 frames.
    cam.m_exposureUs = 400000;  // three frames
    ASSERT_EQ(cam.GettingDark(true, 0), 3);
    std::vector<unsigned char> frame(16 * 8);
    for (int k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<unsigned char>(i == 5 ? 200 : 10 + k * 3);
        EXPECT_TRUE(cam.m_darkCapturing);
        // After the third frame the capture ends and the average is written to both dark buffers.
        cam.AccumulateDarkFrame(frame.data());
    }
    EXPECT_FALSE(cam.m_darkCapturing);
    EXPECT_EQ(cam.m_darkRoi[0], 13);
    // The region's first pixel sits at sensor row 16, column 32 of the 64-wide frame.
    EXPECT_EQ(cam.m_darkFull[64 * 16 + 32], 13);
    EXPECT_EQ(cam.m_darkFull[64 * 16 + 32 + 5], 200);
    EXPECT_EQ(cam.m_darkFull[0], 3);  // outside the region: as it was
    EXPECT_EQ(cam.m_darkHotCount, 1);
    EXPECT_EQ(cam.m_darkHotList[0], 5u);
    // Further frames are not taken in.
    cam.AccumulateDarkFrame(frame.data());
    EXPECT_EQ(cam.m_darkRoi[0], 13);
}

// Subtraction is skipped while auto exposure is on and the exposure is under 500000 us, and
// applies from 500000 us.
TEST(DarkCapture, SubtractionOnlyOutsideShortAutoExposures) {
    OfflineCamera cam(8, 2);
    cam.m_darkSubtract = true;
    for (int i = 0; i < 16; ++i) cam.m_darkFull[i] = 30;
    cam.m_darkFull[3] = 60;
    // The dark buffers are prepared before subtracting; with a 16-pixel sensor, the region is the
    // whole frame.
    cam.AdjustDarkBuff(cam.m_darkFull, cam.m_darkRoi);
    std::vector<unsigned char> frame(16, 100);
    cam.m_autoExp = true;
    cam.m_exposureUs = 499999;
    cam.SubtractDarkFrame(frame.data(), 1, 0);
    EXPECT_EQ(frame[3], 100);
    cam.m_exposureUs = 500000;
    cam.SubtractDarkFrame(frame.data(), 1, 0);
    EXPECT_LT(frame[3], 100);
}

// The bit map a table of the given map encodes, through a camera of that map's size.
std::vector<unsigned char> RoundTrip(const std::vector<unsigned char>& map, int width, int height) {
    // Uncompress is called on a camera because it checks keys against that camera's map size;
    // Compress is static.
    OfflineCamera cam(width, height);
    const auto table = CCameraBase::Compress(map.data(), static_cast<int>(map.size()));
    auto back = cam.Uncompress(table.data(), static_cast<int>(table.size()));
    // A refused table gives an empty vector, which fails the comparison with any nonempty map.
    return back ? *back : std::vector<unsigned char>{};
}

TEST(HotPixelTable, CompressAndUncompressAgreeForAnyMapSize) {
    std::mt19937 random(7);
    // Map bytes: 256 and 512 are whole runs; 300, 1000 and 4113 end in a partial one.
    for (auto [width, height] : {std::pair{64, 32}, std::pair{48, 50}, std::pair{64, 64},
                                 std::pair{100, 80}, std::pair{72, 457}}) {
        // One map bit per sensor pixel: 72 x 457 gives 4113 bytes.
        const std::size_t bytes = static_cast<std::size_t>(width) * height / 8;
        for (double density : {0.0, 0.01, 0.2, 0.45}) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes, density " << density);
            std::vector<unsigned char> map(bytes, 0);
            std::bernoulli_distribution set(density);
            std::size_t nonzero = 0;
            for (auto& b : map) {
                // Set bytes take values 1 to 255, so a chosen byte is never zero.
                if (set(random)) b = static_cast<unsigned char>(1 + random() % 255);
                nonzero += b != 0;
            }
            // Forces a nonzero last byte, because the pair for the map's last byte must survive
            // the round trip.
            if (density > 0 && map.back() == 0) {
                map.back() = 0x80;  // the last pair must survive
                ++nonzero;
            }
            const auto table = CCameraBase::Compress(map.data(), static_cast<int>(map.size()));
            // A run covers 256 map bytes, and each run ending before the last byte costs one pair.
            // 4113 bytes give (4113 - 1) / 256 = 16 such pairs.
            const std::size_t runEnds = (bytes - 1) / 256;
            // The table is an 8-byte header plus two bytes for each nonzero map byte and for each
            // run ending.
            EXPECT_EQ(table.size(), 8 + 2 * (nonzero + runEnds));
            const std::uint32_t stored =
                std::uint32_t{table[4]} << 24 | table[5] << 16 | table[6] << 8 | table[7];
            EXPECT_EQ(stored, table.size());
            EXPECT_EQ(RoundTrip(map, width, height), map);
        }
    }
}

// 0x312 is offset 0x12 in run 3, which covers 0x300 to 0x3FF. Its key 0x21 is 0x12 with the
// nibbles swapped, after three (0, 0) pairs for the runs before it.
TEST(HotPixelTable, KeysAreTheIndexWithItsNibblesExchanged) {
    std::vector<unsigned char> map(1024, 0);
    map[0x312] = 0x05;
    const auto table = CCameraBase::Compress(map.data(), 1024);
    // Three runs end before byte 0x312; the last run (ending at the map's last byte) has no
    // closing pair.
    const std::vector<unsigned char> want = {'O', 'm', 'k', 'D', 0, 0, 0,    16,
                                             0,   0,   0,   0,   0, 0, 0x21, 0x05};
    EXPECT_EQ(table, want);
}

TEST(HotPixelTable, ForeignAndBrokenTablesAreRefused) {
    OfflineCamera cam(64, 32);  // 256 map bytes
    std::vector<unsigned char> map(256, 0);
    map[7] = 1;
    auto table = CCameraBase::Compress(map.data(), 256);
    // The untouched table decodes on a camera whose map has 256 bytes.
    ASSERT_TRUE(cam.Uncompress(table.data(), static_cast<int>(table.size())));

    auto foreign = table;
    foreign[3] = 'X';
    EXPECT_FALSE(cam.Uncompress(foreign.data(), static_cast<int>(foreign.size())));
    // A key past the map: a (0, 0) pair moves the base beyond it.
    auto past = table;
    // A (0, 0) pair moves the base on by a run, and key 0x10 with value 1 then lands past the
    // 256-byte map.
    past.insert(past.end(), {0, 0, 0x10, 1});
    // Only byte 7 of the length is rewritten, which is enough because these tables stay under 256
    // bytes.
    past[7] = static_cast<unsigned char>(past.size());
    EXPECT_FALSE(cam.Uncompress(past.data(), static_cast<int>(past.size())));
    // A length beyond the bytes there are.
    auto longer = table;
    // The declared length is two bytes more than the buffer holds.
    longer[7] = static_cast<unsigned char>(table.size() + 2);
    EXPECT_FALSE(cam.Uncompress(longer.data(), static_cast<int>(longer.size())));
    // An odd length: the half pair is not read.
    auto odd = table;
    // The single byte left over after the whole pairs is ignored, so the map decodes as before.
    odd.push_back(0x10);
    odd[7] = static_cast<unsigned char>(odd.size());
    const auto decoded = cam.Uncompress(odd.data(), static_cast<int>(odd.size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, map);
}

TEST(HotPixelTable, RegionListsFollowTheStartPosition) {
    OfflineCamera cam(64, 32);
    cam.m_hpcMapFull[64 * 10 + 20] = 1;
    cam.m_hpcMapFull[64 * 10 + 21] = 1;
    cam.m_hpcMapFull[64 * 30 + 60] = 1;  // outside the region
    cam.SetResolution(16, 8, 1, IMAGE_8BIT);
    cam.SetStartPos(16, 8);
    // List entries are region indices, row * 16 + column. Sensor pixel (20, 10) minus the start
    // (16, 8) is region row 2, column 4.
    cam.AdjustHPCTable(cam.m_hpcMapFull, cam.m_hpcMapRoi);
    ASSERT_EQ(cam.m_hpcCountRoi, 2);
    EXPECT_EQ(cam.m_hpcListRoi[0], 2u * 16 + 4);
    EXPECT_EQ(cam.m_hpcListRoi[1], 2u * 16 + 5);
}

TEST(HotPixelTable, StatusRequests) {
    OfflineCamera cam(64, 32);
    std::uint32_t count = 99;
    // Query fails while correction is off and leaves count untouched.
    EXPECT_FALSE(cam.ChangeHPCStatus(HPC_QUERY, &count));
    EXPECT_EQ(count, 99u);
    cam.m_hpcEnabled = true;
    cam.m_hpcCountRoi = 4;
    EXPECT_TRUE(cam.ChangeHPCStatus(HPC_QUERY, &count));
    EXPECT_EQ(count, 4u);
    // 4 is not one of the named requests.
    EXPECT_FALSE(cam.ChangeHPCStatus(static_cast<HPCStatus>(4), &count));
    cam.m_hpcJobRunning = true;
    // Cancel returns false here, but it still clears the running-job flag.
    EXPECT_FALSE(cam.ChangeHPCStatus(HPC_CANCEL, &count));
    EXPECT_FALSE(cam.m_hpcJobRunning);
    // Disable returns false here, yet it still clears the enabled flag and the region's hot count.
    EXPECT_FALSE(cam.ChangeHPCStatus(HPC_DISABLE, &count));
    EXPECT_FALSE(cam.m_hpcEnabled);
    EXPECT_EQ(cam.m_hpcCountRoi, 0);
    // No device to load a table from: correction stays off.
    EXPECT_FALSE(cam.ChangeHPCStatus(HPC_ENABLE, &count));
    EXPECT_FALSE(cam.m_hpcEnabled);
}

// A range whose lower bound is not below its upper bound, here 10 to 5 and 5 to 5, is refused
// before any job starts.
TEST(HotPixelJob, AnEmptyCountRangeIsRefusedAtOnce) {
    OfflineCamera cam;
    int count = 0;
    std::uint32_t progress = 0;
    std::vector<unsigned char> buffer(64 * 32);
    EXPECT_FALSE(cam.AutoGetHPC(&count, 10, 5, &progress, buffer.data(), 64 * 32));
    EXPECT_FALSE(cam.AutoGetHPC(&count, 5, 5, &progress, buffer.data(), 64 * 32));
    EXPECT_FALSE(cam.m_hpcJobRunning);
}

// The tools work on m_workFrame, one byte per pixel in rows of 16.
class PixelTools : public ::testing::Test {
  protected:
    void Fill(int level) {
        for (int i = 0; i < 16 * 16; ++i) cam.m_workFrame[i] = static_cast<unsigned char>(level);
    }
    unsigned char& At(int x, int y) { return cam.m_workFrame[y * 16 + x]; }
    OfflineCamera cam{16, 16};
};

TEST_F(PixelTools, ALoneBrightPixelTakesItsNeighboursLevel) {
    Fill(10);
    At(8, 8) = 200;
    // 190 is the pixel's excess over its neighbours' level: 200 - 10.
    EXPECT_EQ(cam.PixelNet(8, 8, 16, 16, 1), 190);
    std::uint32_t count = 0;
    // DeNoise counts the lone pixel and sets it to its neighbours' level.
    cam.DeNoise(8, 8, 16, 16, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(At(8, 8), 10);
}

// Two bright neighbours mean the centre pixel is not alone, so it is neither counted nor changed.
TEST_F(PixelTools, BrightNeighboursMakeAStructure) {
    cam.m_isColor = true;
    Fill(10);
    At(8, 8) = At(9, 8) = At(8, 9) = 200;
    std::uint32_t count = 0;
    cam.DeNoise(8, 8, 16, 16, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(At(8, 8), 200);
}

TEST_F(PixelTools, CoordinatesAndSizesOutsideTheFrameDoNothing) {
    Fill(10);
    std::uint32_t count = 0;
    // Each of the four lies just outside the 16 x 16 frame on one side.
    for (auto [x, y] : {std::pair{-1, 3}, std::pair{3, -1}, std::pair{16, 3}, std::pair{3, 16}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(cam.PixelNet(x, y, 16, 16, 1), 0);
        cam.DeNoise(x, y, 16, 16, &count);
    }
    // A frame larger than the work buffer.
    EXPECT_EQ(cam.PixelNet(1, 1, 4096, 4096, 1), 0);
    cam.DeNoise(1, 1, 4096, 4096, &count);
    EXPECT_EQ(count, 0u);
    // A walk that leaves the row gives 0.
    At(1, 1) = 200;
    // A walk of 20 from column 1 leaves the 16-pixel row.
    EXPECT_EQ(cam.PixelNet(1, 1, 16, 16, 20), 0);
}

}  // namespace
