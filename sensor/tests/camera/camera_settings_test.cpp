// The camera's settings file and reference image.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "platform/c_number.h"
#include "platform/profile.h"

namespace {

using namespace camera_test;

class CameraSettings : public CameraFixture {
  protected:
    // A camera as an open leaves it for its settings: role, parameters and file, no device.
    void Prepare(CMainCamera& camera, int sensorType, const char* file = "setting_top.ini") {
        // Set before anything reads the role: m_whiteNum takes its defaults for this sensor type,
        // and the load and calibration code later read region sizes such as m_roiWidth from it.
        camera.m_sensorType = sensorType;
        camera.m_whiteNum.SetDefaults(sensorType);
        // snprintf with "%s" never writes past sizeof the fixed char array and always ends the
        // text with a zero byte, so a work directory longer than the buffer is cut short rather
        // than overflowing.
        std::snprintf(camera.m_workDir, sizeof camera.m_workDir, "%s", WorkDir().c_str());
        // A name relative to m_workDir; the helpers below all read "setting_top.ini", so a test
        // that passes another name must read that file itself.
        std::snprintf(camera.m_settingFile, sizeof camera.m_settingFile, "%s", file);
    }
    // The whole file as text, for tests that compare the exact result of a save, key order and
    // untouched lines included.
    std::string Ini() const { return ReadText("setting_top.ini"); }
    int IniInt(const char* section, const char* key) const {
        // The fallback -12345 is no value any test stores, so a missing key shows as that number
        // rather than as a 0 that could pass for a stored zero.
        return platform::profile::ReadInt(Path("setting_top.ini"), section, key, -12345);
    }
    std::string IniText(const char* section, const char* key) const {
        // "(none)" plays the same part for text reads: an absent key can't be mistaken for an
        // empty or zero value.
        return platform::profile::ReadString(Path("setting_top.ini"), section, key, "(none)");
    }
    // The debug lines that say what of a value was not read.
    std::vector<std::string> NotReadLines() const {
        std::vector<std::string> lines;
        // Lines are kept in logging order, so the tests can compare the result with an ordered
        // vector, one entry per key that had text left over.
        for (const std::string& line : m_log.Lines())
            if (line.find("after the number is not read") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // Built from an empty brace list and held for the whole test; the reference-image tests open
    // cameras with it in place and expect no device, yet still get their buffers.
    fake_camera::ScopedCameras m_cameras{{}};
};

// Distinct values in every member the file keeps.
void FillEverySetting(CMainCamera& camera) {
    // Each value differs from its default and from every other value, so a key written to the
    // wrong section, or two keys swapped, shows up after the reload.
    camera.m_exposure = 1234;
    camera.m_gain = 345;
    camera.m_gamma = 56;
    // Upper point k goes to (30 + k, 40 + k), so the saved text of each key tells which index it
    // came from; 22 is the check-point size that the load keeps.
    for (int k = 0; k < CMainCamera::kUpperCheckPoints; ++k)
        camera.m_checkPoints.upperRects[k].Set(30 + k, 40 + k, 22, 22);
    for (int k = 0; k < CMainCamera::kLowerCheckPoints; ++k)
        camera.m_checkPoints.lowerRects[k].Set(100 + k, 200 + k, 22, 22);
    // Area index 3 comes back from [ironArea_Bunker] and index 4 from the putter area: the set-up
    // rectangle of area n is (10n + 1, 10n + 2, 50 + n, 40 + n).
    for (int area = 0; area < CMainCamera::kClubAreas; ++area) {
        camera.m_clubAreas[area][0].Set(10 * area + 1, 10 * area + 2, 50 + area, 40 + area);
        // -1 rather than 0, so the reload's expected width of 0 can only come from the fresh
        // camera, not from anything read out of the file.
        camera.m_clubAreas[area][1].Set(-1, -1, -1, -1);  // the moved copy is never stored
    }
    // A negative x checks that signed values survive the text round trip.
    camera.m_cameraPosition.x = -7;
    camera.m_cameraPosition.y = 9;
    camera.m_meterForImageRatio = 42;
    camera.m_zeroAngle = 1.5f;
    // 110.25 and 95.75 are exact in binary, so the six-decimal text "110.250000" reads back as the
    // same float and the exact comparisons below hold.
    camera.m_leftImageWidthFromTeePosition = 110.25f;
    camera.m_rightImageWidthFromTeePosition = 95.75f;
    // The correction values are written only through EditCorrectionSettings, which hands the
    // callback the camera's settings to change.
    camera.EditCorrectionSettings([](CorrectionSettings& values) {
        values.shotAngleAdj = 0.5f;
        values.HAngleAdjForPlus = -1.25f;
        values.HAngleAdjForPlusForPutter = 2.0f;
        values.VAngleDriverAdjForMulti = 1.1f;
        values.VAngleIronAdjForMulti = 1.2f;
        values.VAngleDriverAdjForPlus = 0.75f;
        values.VAngleIronAdjForPlus = 4.5f;
        values.speedAdjForMulti = 1.05f;
        values.speedPuttingAdjForMulti = 0.95f;
        values.sideSpinAdjForMulti = 1.5f;
        values.sideSpinAdjForMulti_Slice = 2.5f;
        values.sideSpinAdjForPlus = -30.0f;
        values.backSpinAdjForMulti = 0.8f;
        values.speedDriverAdjForMulti = 4.5f;
        values.speedIronAdjForMulti = -1.5f;
        values.speedRoughAdjForMulti = 2.25f;
        values.speedBunkerAdjForMulti = -6.0f;
        values.speedBelow10AdjForMulti = 3.0f;
        values.speedBelow20AdjForMulti = -0.5f;
        values.steepSlowShotVAngle = 60.0f;
    });
    camera.m_secondImgIndexForSideSpin = 4;
    camera.m_isRightHand = 1;
    camera.m_autoGain = 1;
    camera.m_driverReady = 1;
}

TEST_F(CameraSettings, EveryKeyRoundTripsThroughTheFile) {
    CMainCamera saved;
    Prepare(saved, SENSOR_TOP_MAIN);
    FillEverySetting(saved);
    // SaveSettings writes to m_workDir joined with m_settingFile, which Prepare set to the
    // fixture's setting_top.ini.
    saved.SaveSettings();

    EXPECT_EQ(IniText("setting", "exposure"), "1234");
    EXPECT_EQ(IniText("zigArea", "x12"), "35");  // upper point 3 x column 1 + row 2
    // Key y01 is upper index 0 * 3 + 1 = 1, so the stored value is 40 + 1.
    EXPECT_EQ(IniText("zigArea", "y01"), "41");
    // Lower points use a single digit: x3 is lower index 3, so 100 + 3.
    EXPECT_EQ(IniText("zigArea", "x3"), "103");
    // Area 3 is the bunker area; its height was set to 40 + 3.
    EXPECT_EQ(IniText("ironArea_Bunker", "height"), "43");
    // Floats are written with six decimals, so the text comparisons must spell out every trailing
    // zero.
    EXPECT_EQ(IniText("zeroAngle", "leftImageWidthFromTeePosition"), "110.250000");
    EXPECT_EQ(IniText("SideSpinAdj", "secondImgIndexForSideSpin"), "4");
    EXPECT_EQ(IniText("SideSpinAdj", "spin_plus"), "-30.000000");
    EXPECT_EQ(IniText("SpeedAdj", "speedBunker"), "-6.000000");
    EXPECT_EQ(IniText("VAngleAdj", "angleIronAdj"), "4.500000");
    // FillEverySetting leaves the flips alone, and the file still holds them as 0.
    EXPECT_EQ(IniText("setting", "vflip"), "0");
    EXPECT_EQ(IniText("setting", "hflip"), "0");
    // Sections in the order of the file, each once.
    const std::string ini = Ini();
    // Each search starts where the last section was found, so a section that appears only before
    // its predecessor fails the assertion and names itself.
    std::size_t at = 0;
    for (const char* section :
         {"[setting]", "[zigArea]", "[driverArea]", "[ironArea]", "[ironArea_Rough]",
          "[ironArea_Bunker]", "[putterArea]", "[cameraPosition]", "[meterForImageRatio]",
          "[zeroAngle]", "[HAngleAdj]", "[VAngleAdj]", "[SpeedAdj]", "[SideSpinAdj]",
          "[BackSpinAdj]", "[SensorSetting]"}) {
        const std::size_t found = ini.find(section, at);
        ASSERT_NE(found, std::string::npos) << section;
        at = found;
    }

    // A second camera with the same role and file, so every value below must come from the file,
    // not from memory left by the save.
    CMainCamera loaded;
    Prepare(loaded, SENSOR_TOP_MAIN);
    loaded.LoadSettings();
    EXPECT_EQ(loaded.m_exposure, 1234);
    EXPECT_EQ(loaded.m_gain, 345);
    EXPECT_EQ(loaded.m_gamma, 56);
    // Widths are checked on the upper points and heights on the lower ones; both should be the 22
    // set above.
    for (int k = 0; k < CMainCamera::kUpperCheckPoints; ++k) {
        SCOPED_TRACE(testing::Message() << "upper point " << k);
        EXPECT_EQ(loaded.m_checkPoints.upperRects[k].m_x, 30 + k);
        EXPECT_EQ(loaded.m_checkPoints.upperRects[k].m_y, 40 + k);
        EXPECT_EQ(loaded.m_checkPoints.upperRects[k].m_width, 22);
    }
    for (int k = 0; k < CMainCamera::kLowerCheckPoints; ++k) {
        SCOPED_TRACE(testing::Message() << "lower point " << k);
        EXPECT_EQ(loaded.m_checkPoints.lowerRects[k].m_x, 100 + k);
        EXPECT_EQ(loaded.m_checkPoints.lowerRects[k].m_y, 200 + k);
        EXPECT_EQ(loaded.m_checkPoints.lowerRects[k].m_height, 22);
    }
    for (int area = 0; area < CMainCamera::kClubAreas; ++area) {
        SCOPED_TRACE(testing::Message() << "area " << area);
        const CRectT& setUp = loaded.m_clubAreas[area][0];
        EXPECT_EQ(setUp.m_x, 10 * area + 1);
        EXPECT_EQ(setUp.m_y, 10 * area + 2);
        EXPECT_EQ(setUp.m_width, 50 + area);
        EXPECT_EQ(setUp.m_height, 40 + area);
        // The moved copy is not in the file, so the fresh camera's zero width survives the load.
        EXPECT_EQ(loaded.m_clubAreas[area][1].m_width, 0);
    }
    EXPECT_EQ(loaded.m_cameraPosition.x, -7);
    EXPECT_EQ(loaded.m_cameraPosition.y, 9);
    EXPECT_EQ(loaded.m_meterForImageRatio, 42);
    // The load derives m_imageRatio from the meter: for top main, 42 * 2.07 / 42 = 2.07.
    EXPECT_FLOAT_EQ(loaded.m_imageRatio, 2.07f);
    EXPECT_EQ(loaded.m_zeroAngle, 1.5f);
    EXPECT_EQ(loaded.m_leftImageWidthFromTeePosition, 110.25f);
    EXPECT_EQ(loaded.m_rightImageWidthFromTeePosition, 95.75f);
    // GetCorrectionSettings returns a copy, so each line here reads one whole set.
    EXPECT_EQ(loaded.GetCorrectionSettings().shotAngleAdj, 0.5f);
    EXPECT_EQ(loaded.GetCorrectionSettings().HAngleAdjForPlus, -1.25f);
    EXPECT_EQ(loaded.GetCorrectionSettings().HAngleAdjForPlusForPutter, 2.0f);
    EXPECT_EQ(loaded.GetCorrectionSettings().VAngleDriverAdjForMulti, 1.1f);
    EXPECT_EQ(loaded.GetCorrectionSettings().VAngleIronAdjForMulti, 1.2f);
    EXPECT_EQ(loaded.GetCorrectionSettings().VAngleDriverAdjForPlus, 0.75f);
    EXPECT_EQ(loaded.GetCorrectionSettings().VAngleIronAdjForPlus, 4.5f);
    EXPECT_EQ(loaded.GetCorrectionSettings().speedAdjForMulti, 1.05f);
    EXPECT_EQ(loaded.GetCorrectionSettings().speedPuttingAdjForMulti, 0.95f);
    EXPECT_EQ(loaded.GetCorrectionSettings().sideSpinAdjForMulti, 1.5f);
    EXPECT_EQ(loaded.GetCorrectionSettings().sideSpinAdjForMulti_Slice, 2.5f);
    EXPECT_EQ(loaded.m_secondImgIndexForSideSpin, 4);
    EXPECT_EQ(loaded.GetCorrectionSettings().sideSpinAdjForPlus, -30.0f);
    EXPECT_EQ(loaded.GetCorrectionSettings().backSpinAdjForMulti, 0.8f);
    EXPECT_EQ(loaded.GetCorrectionSettings().speedDriverAdjForMulti, 4.5f);
    EXPECT_EQ(loaded.GetCorrectionSettings().speedIronAdjForMulti, -1.5f);
    EXPECT_EQ(loaded.GetCorrectionSettings().speedRoughAdjForMulti, 2.25f);
    EXPECT_EQ(loaded.GetCorrectionSettings().speedBunkerAdjForMulti, -6.0f);
    EXPECT_EQ(loaded.GetCorrectionSettings().speedBelow10AdjForMulti, 3.0f);
    EXPECT_EQ(loaded.GetCorrectionSettings().speedBelow20AdjForMulti, -0.5f);
    EXPECT_EQ(loaded.GetCorrectionSettings().steepSlowShotVAngle, 60.0f);
    EXPECT_EQ(loaded.m_isRightHand, 1);
    EXPECT_EQ(loaded.m_autoGain, 1);
    EXPECT_EQ(loaded.m_driverReady, 1);
}

TEST_F(CameraSettings, AMissingFileGivesTheDefaultsAndTheFirstSaveWritesEveryKey) {
    CMainCamera camera;
    Prepare(camera, SENSOR_TOP_MAIN);
    // These are set to 9 before the load, so the default expectations below prove that the load
    // overwrote them rather than leaving them as they were.
    camera.EditCorrectionSettings(
        [](CorrectionSettings& values) { values.VAngleIronAdjForPlus = 9.0f; });
    camera.m_secondImgIndexForSideSpin = 9;
    camera.m_isRightHand = 9;
    camera.EditCorrectionSettings([](CorrectionSettings& values) {
        values.speedDriverAdjForMulti = values.speedBunkerAdjForMulti = 9.0f;
        values.speedBelow10AdjForMulti = values.speedBelow20AdjForMulti = 9.0f;
        values.steepSlowShotVAngle = 9.0f;
    });
    // The work directory has no settings file in this test, so every key falls back to its
    // default.
    camera.LoadSettings();
    EXPECT_EQ(camera.m_exposure, 1000);
    EXPECT_EQ(camera.m_gain, 300);
    EXPECT_EQ(camera.m_gamma, 50);
    // Area 4 is the putter area; its default size is 60 x 60, which the save below writes as
    // putterArea width.
    EXPECT_EQ(camera.m_clubAreas[4][0].m_width, 60);
    EXPECT_EQ(camera.m_clubAreas[4][0].m_height, 60);
    EXPECT_EQ(camera.m_meterForImageRatio, 67);
    // The default meter 67 on top main gives 67 * 2.07 / 42 = 3.30214..., hence the tolerance.
    EXPECT_NEAR(camera.m_imageRatio, 3.3021f, 1e-4);
    EXPECT_EQ(camera.GetCorrectionSettings().VAngleIronAdjForPlus, 3.0f);
    EXPECT_EQ(camera.m_secondImgIndexForSideSpin, 2);
    // The right-hand default is -1, not 0 or 1.
    EXPECT_EQ(camera.m_isRightHand, -1);
    // The original hardware's speed percentages.
    EXPECT_EQ(camera.GetCorrectionSettings().speedDriverAdjForMulti, 7.0f);
    EXPECT_EQ(camera.GetCorrectionSettings().speedBunkerAdjForMulti, 0.0f);
    EXPECT_EQ(camera.GetCorrectionSettings().speedBelow10AdjForMulti, -12.0f);
    EXPECT_EQ(camera.GetCorrectionSettings().speedBelow20AdjForMulti, -5.0f);
    EXPECT_EQ(camera.GetCorrectionSettings().steepSlowShotVAngle, 59.0f);
    // With no file present, this first save writes every key, defaults included, as the reads
    // below show.
    camera.SaveSettings();
    EXPECT_EQ(IniInt("SensorSetting", "driverReady"), 0);
    EXPECT_EQ(IniInt("putterArea", "width"), 60);
    EXPECT_EQ(IniText("VAngleAdj", "angleIronAdj"), "3.000000");
    EXPECT_EQ(IniText("SpeedAdj", "speedDriver"), "7.000000");
    EXPECT_EQ(IniText("SpeedAdj", "speedIron"), "0.000000");
    EXPECT_EQ(IniText("SpeedAdj", "speedRough"), "0.000000");
    EXPECT_EQ(IniText("SpeedAdj", "speedBelow10"), "-12.000000");
    EXPECT_EQ(IniText("SpeedAdj", "speedBelow20"), "-5.000000");
    EXPECT_EQ(IniText("SpeedAdj", "steepSlowVAngle"), "59.000000");
}

// A hand-edited number keeps the reading up to its first character that is no part of it,
// and says what was left, before a save writes the cut value back.
TEST_F(CameraSettings, TextAfterANumberIsSaidWithTheFileTheKeyAndTheText) {
    // Comma decimals and a trailing unit are the two hand-edit cases; exposure=1000 and the 0.5
    // width read cleanly, so they add no log line.
    WriteText("setting_top.ini",
              "[setting]\nexposure=1000\ngain=200 units\n[zeroAngle]\nzeroAngle=96,194587\n"
              "leftImageWidthFromTeePosition=0.5\n[HAngleAdj]\nangleAdj=-20,821114\n");
    CMainCamera camera;
    Prepare(camera, SENSOR_TOP_MAIN);
    camera.LoadSettings();
    EXPECT_EQ(camera.m_gain, 200);
    // The comma is not a decimal point here: "96,194587" reads as 96.
    EXPECT_EQ(camera.m_zeroAngle, 96.0f);
    // The [HAngleAdj] key angleAdj feeds HAngleAdjForPlus.
    EXPECT_EQ(camera.GetCorrectionSettings().HAngleAdjForPlus, -20.0f);
    // The log names the file by its full path, built the same way as the test's own path.
    const std::string file = Path("setting_top.ini").string();
    // The lines follow read order ([setting], then [zeroAngle], then [HAngleAdj]), and each quotes
    // the whole value and then the part after the number.
    EXPECT_EQ(
        NotReadLines(),
        (std::vector<std::string>{
            "-> " + file +
                R"( - [setting] gain = "200 units" : " units" after the number is not read <-)",
            "-> " + file +
                R"( - [zeroAngle] zeroAngle = "96,194587" : ",194587" after the number is not read <-)",
            "-> " + file +
                R"( - [HAngleAdj] angleAdj = "-20,821114" : ",821114" after the number is not read <-)"}));
}

// A zero byte in a value is text after the number too: said, and shown as "\0".
TEST_F(CameraSettings, AZeroByteAfterANumberIsSaidAsAnyOtherText) {
    using namespace std::string_literals;
    // The s suffix applies to the whole concatenated literal, so the embedded zero bytes stay in
    // the std::string; a plain char literal would end at the first of them.
    WriteText("setting_top.ini",
              "[setting]\ngain=2\0 50\n[zeroAngle]\nzeroAngle=1.5\0\n"s
              "leftImageWidthFromTeePosition=0.5\n");
    CMainCamera camera;
    Prepare(camera, SENSOR_TOP_MAIN);
    camera.LoadSettings();
    EXPECT_EQ(camera.m_gain, 2);
    // The number before the zero byte is still taken: 1.5.
    EXPECT_EQ(camera.m_zeroAngle, 1.5f);
    const std::string file = Path("setting_top.ini").string();
    // In the raw strings, \0 is a backslash and a zero written as two characters, the form the log
    // uses to show the byte.
    EXPECT_EQ(
        NotReadLines(),
        (std::vector<std::string>{
            "-> " + file +
                R"( - [setting] gain = "2\0 50" : "\0 50" after the number is not read <-)",
            "-> " + file +
                R"( - [zeroAngle] zeroAngle = "1.5\0" : "\0" after the number is not read <-)"}));
}

TEST_F(CameraSettings, TheFlipsAreForcedOffOnLoadAndSave) {
    WriteText("setting_top.ini", "[setting]\nvflip=1\nhflip=1\n");
    CMainCamera camera;
    Prepare(camera, SENSOR_TOP_MAIN);
    // The file says 1 for both flips, but the load leaves them at 0.
    camera.LoadSettings();
    EXPECT_EQ(camera.m_vflip, 0);
    EXPECT_EQ(camera.m_hflip, 0);
    // Set to 1 after the load, so the save itself must force them off again.
    camera.m_vflip = 1;
    camera.m_hflip = 1;
    camera.SaveSettings();
    // The save resets m_vflip on the camera as well as writing 0.
    EXPECT_EQ(camera.m_vflip, 0);
    EXPECT_EQ(IniInt("setting", "vflip"), 0);
    EXPECT_EQ(IniInt("setting", "hflip"), 0);
}

TEST_F(CameraSettings, StoredCheckPointsOutsideTheRegionAreClampedIn) {
    struct Case {
        const char* stored;
        int wantX;
    };
    // Against a 320-wide region with 22-pixel points: negative values, values of 320 or more, and
    // text that is not a number become 0, while 299 to 319 become 320 - 22 = 298, so a point never
    // reaches past the edge.
    for (const Case c : {Case{"-5", 0}, Case{"0", 0}, Case{"1", 1}, Case{"400", 0}, Case{"320", 0},
                         Case{"319", 298}, Case{"310", 298}, Case{"298", 298}, Case{"abc", 0}}) {
        SCOPED_TRACE(c.stored);
        // The same value goes into upper point 0 (keys x00, y00) and lower point 2 (keys x2, y2),
        // so both key forms are clamped alike.
        WriteText("setting_top.ini", std::string("[zigArea]\nx00=") + c.stored + "\ny00=" +
                                         c.stored + "\nx2=" + c.stored + "\ny2=" + c.stored + "\n");
        CMainCamera camera;
        Prepare(camera, SENSOR_TOP_MAIN);
        camera.LoadSettings();
        EXPECT_EQ(camera.m_checkPoints.upperRects[0].m_x, c.wantX);
        EXPECT_EQ(camera.m_checkPoints.upperRects[0].m_y, c.wantX);
        EXPECT_EQ(camera.m_checkPoints.lowerRects[2].m_x, c.wantX);
        EXPECT_EQ(camera.m_checkPoints.lowerRects[2].m_y, c.wantX);
        // Clamping moves only the origin; the width stays 22.
        EXPECT_EQ(camera.m_checkPoints.lowerRects[2].m_width, 22);
    }
    // On a 480 x 480 check view the limit is 458.
    WriteText("setting_top.ini", "[zigArea]\nx11=470\ny11=400\n");
    CMainCamera view;
    Prepare(view, SENSOR_CHECK_VIEW);
    view.LoadSettings();
    // Key x11 is upper index 3 * 1 + 1 = 4; 470 lies inside 480 but past 480 - 22, so it becomes
    // 458, while y = 400 is in range and stays.
    EXPECT_EQ(view.m_checkPoints.upperRects[4].m_x, 458);
    EXPECT_EQ(view.m_checkPoints.upperRects[4].m_y, 400);
}

TEST_F(CameraSettings, BallDirectionModeKeepsItsCheckPointsInASectionOfTheirOwn) {
    WriteText("setting_top.ini", "[zigArea]\nx0=11\ny0=12\n[zigArea_adj_ball]\nx0=21\ny0=22\n");
    CMainCamera camera;
    Prepare(camera, SENSOR_TOP_MAIN);
    // Set before the load: the mode decides which section the lower points are read from.
    camera.m_ballDirectionMode = 1;
    camera.LoadSettings();
    // In ball direction mode, lower point 0 comes from [zigArea_adj_ball] (21), not [zigArea]
    // (11).
    EXPECT_EQ(camera.m_checkPoints.lowerRects[0].m_x, 21);
    camera.m_checkPoints.lowerRects[0].Set(31, 32, 22, 22);
    camera.SaveSettings();
    // The save writes the lower points back to the mode's own section and leaves [zigArea]'s x0
    // and y0 as they were.
    EXPECT_EQ(IniInt("zigArea_adj_ball", "x0"), 31);
    EXPECT_EQ(IniInt("zigArea", "x0"), 11);
    EXPECT_EQ(IniInt("zigArea", "y0"), 12);
    camera.m_ballDirectionMode = 0;
    camera.LoadSettings();
    // With the mode off, the same file gives the plain section's 11 again.
    EXPECT_EQ(camera.m_checkPoints.lowerRects[0].m_x, 11);
}

TEST_F(CameraSettings, TheImageRatioFollowsTheMeterAndTheRole) {
    struct Case {
        int type;
        const char* meter;
        float want;
    };
    // The top roles use meter * 2.07 / 42 and the check view uses meter * 2.42 / 67; a meter of 0
    // gives 0.
    for (const Case c :
         {Case{SENSOR_TOP_MAIN, "42", 42 * 2.07f / 42},
          Case{SENSOR_TOP_SIDE, "67", 67 * 2.07f / 42},
          Case{SENSOR_CHECK_VIEW, "67", 67 * 2.42f / 67}, Case{SENSOR_CHECK_VIEW, "0", 0.0f}}) {
        SCOPED_TRACE(c.type);
        WriteText("setting_top.ini", std::string("[meterForImageRatio]\nmeter=") + c.meter + "\n");
        CMainCamera camera;
        Prepare(camera, c.type);
        camera.LoadSettings();
        // The comparison is exact, so each case's expected value is the same float arithmetic on
        // the same numbers.
        EXPECT_EQ(camera.m_imageRatio, c.want);
    }
}

TEST_F(CameraSettings, SaveGainWritesOnlyTheGain) {
    // The member values below differ from the file, to show which ones the call writes.
    WriteText("setting_top.ini", "[setting]\nexposure=77\ngain=1\n");
    CMainCamera camera;
    Prepare(camera, SENSOR_TOP_MAIN);
    camera.m_gain = 250;
    camera.m_exposure = 5;
    camera.SaveGain();
    // Only the gain line changes; exposure keeps the file's 77 though the member holds 5, and the
    // layout stays as it was.
    EXPECT_EQ(Ini(), "[setting]\nexposure=77\ngain=250\n");
}

TEST_F(CameraSettings, TheReferenceImageIsTheMainCamerasOrTheSideFile) {
    struct Case {
        int type;
        const char* file;
    };
    for (const Case c :
         {Case{SENSOR_TOP_MAIN, "setting.bmp"}, Case{SENSOR_TOP_SIDE, "setting_side.bmp"},
          Case{SENSOR_CHECK_VIEW, "setting_side.bmp"}}) {
        SCOPED_TRACE(c.type);
        // Both files are removed, so the existence check at the end sees only what this case
        // wrote.
        std::filesystem::remove(Path("setting.bmp"));
        std::filesystem::remove(Path("setting_side.bmp"));
        CMainCamera camera;
        // Open allocates the frame and reference buffers even when no device is found.
        camera.Open(WorkDir().c_str(), c.type);  // no camera: the buffers exist all the same
        ASSERT_TRUE(camera.m_frame);
        const std::size_t bytes = static_cast<std::size_t>(camera.m_whiteNum.m_roiSize);
        // The pattern repeats every 251 bytes, so a read from the wrong offset shows as a wrong
        // byte value.
        for (std::size_t i = 0; i < bytes; ++i)
            camera.m_frame[i] = static_cast<unsigned char>(i % 251);
        camera.PublishFrame();  // as the capture loop does after each read
        // The next read under way: the reference image is the published frame, whole.
        camera.ShiftHistory();
        // Overwriting the first half of the live frame, offset 1000 included, checks that the save
        // takes the published frame, not the buffer the next read is filling.
        std::memset(camera.m_frame.get(), 0xee, bytes / 2);
        camera.SaveReferenceImage();
        const std::string stored = ReadText(c.file);
        // The file holds exactly m_roiSize bytes, the region as raw pixels.
        ASSERT_EQ(stored.size(), bytes);  // raw pixels, no header
        EXPECT_EQ(static_cast<unsigned char>(stored[1000]), 1000 % 251);
        // The save also copies the image into m_referenceImage, not just to disk.
        EXPECT_EQ(camera.m_referenceImage[1000], 1000 % 251);
        EXPECT_EQ(std::filesystem::exists(Path("setting.bmp")), c.type == SENSOR_TOP_MAIN);
    }
}

TEST_F(CameraSettings, AShortReferenceImageLeavesTheRestZeroAndIsReadOnlyByTheFirstOpen) {
    // 1000 bytes against a 320 x 320 side region, so most of the image is missing from the file.
    WriteText("setting_side.bmp", std::string(1000, '\x7f'));
    CSideCamera camera;
    camera.Open(WorkDir().c_str(), SENSOR_TOP_SIDE);
    ASSERT_TRUE(camera.m_referenceImage);
    EXPECT_EQ(camera.m_referenceImage[999], 0x7f);
    // Bytes past the end of the file are zero, up to the last one at 320 * 320 - 1.
    EXPECT_EQ(camera.m_referenceImage[1000], 0);
    EXPECT_EQ(camera.m_referenceImage[320 * 320 - 1], 0);

    // The frame address is kept to show that a second Open reuses the buffers.
    const unsigned char* frame = camera.m_frame.get();
    WriteText("setting_side.bmp", std::string(320 * 320, '\x10'));
    // The file now holds a full image of 0x10, yet this Open does not read it again.
    camera.Open(WorkDir().c_str(), SENSOR_TOP_SIDE);
    EXPECT_EQ(camera.m_frame.get(), frame);  // the buffers are kept
    // Still the first file's 0x7f and zero fill; the 0x10 image never arrives.
    EXPECT_EQ(camera.m_referenceImage[0], 0x7f);
    EXPECT_EQ(camera.m_referenceImage[5000], 0);
}

TEST_F(CameraSettings, TheWindowEditsAClubAreaAsSetUpAndTheNextSaveKeepsIt) {
    CMainCamera camera;
    Prepare(camera, SENSOR_TOP_MAIN);
    // Set-up rectangles start at (1, 2, 3, 4), so an edit shows as 40, 50, 60, 70 on exactly one
    // area.
    for (auto& pair : camera.m_clubAreas) {
        pair[0].Set(1, 2, 3, 4);
        pair[1].Set(9, 9, 9, 9);  // the moved copies stay as they are
    }
    // CLUB_CURRENT below resolves through m_clubType, here the rough area at index 2.
    camera.m_clubType = CLUB_ROUGH;
    // Meanwhile the capture thread reads the areas, as its tracking does every frame.
    std::atomic<bool> stop{false};
    // The thread keeps calling GetAreaRect for every club while the edits run, so the edits and
    // resets happen with reads in flight.
    std::thread capture([&] {
        while (!stop)
            for (int club : {CLUB_DRIVER, CLUB_IRON, CLUB_PUTTER, CLUB_ROUGH, CLUB_BUNKER})
                camera.GetAreaRect(club);
    });

    struct Case {
        int club;
        int pair;  // -1: no area changes
    };
    // Club to index: driver 0, iron 1, rough 2, bunker 3, putter 4; -1 and 5 are outside the range
    // and must change nothing.
    for (const Case c :
         {Case{CLUB_DRIVER, 0}, Case{CLUB_IRON, 1}, Case{CLUB_ROUGH, 2}, Case{CLUB_BUNKER, 3},
          Case{CLUB_PUTTER, 4}, Case{CLUB_CURRENT, 2}, Case{-1, -1}, Case{5, -1}}) {
        SCOPED_TRACE(c.club);
        camera.SetClubAreaOrigin(c.club, 40, 50);
        camera.SetClubAreaSize(c.club, 60, 70);
        for (int pair = 0; pair < CMainCamera::kClubAreas; ++pair) {
            SCOPED_TRACE(testing::Message() << "area " << pair);
            // The test takes m_areaLock before reading the areas directly, because the capture
            // thread is still calling GetAreaRect.
            std::lock_guard lock(camera.m_areaLock);
            const CRectT& setUp = camera.m_clubAreas[pair][0];
            const bool edited = pair == c.pair;
            EXPECT_EQ(setUp.m_x, edited ? 40 : 1);
            EXPECT_EQ(setUp.m_y, edited ? 50 : 2);
            EXPECT_EQ(setUp.m_width, edited ? 60 : 3);
            EXPECT_EQ(setUp.m_height, edited ? 70 : 4);
            // The edit touches only the set-up rectangle; the moved copy keeps its 9s.
            EXPECT_EQ(camera.m_clubAreas[pair][1].m_x, 9);
        }
        // The reset zeroes the set-up rectangle of the club's area; for -1 and 5 no area is
        // checked afterwards.
        camera.ResetClubArea(c.club);
        if (c.pair >= 0) {
            std::lock_guard lock(camera.m_areaLock);
            const CRectT& setUp = camera.m_clubAreas[c.pair][0];
            EXPECT_EQ(setUp.m_x + setUp.m_y + setUp.m_width + setUp.m_height, 0);
            // Restored to (1, 2, 3, 4) so the next case compares against the same start.
            camera.m_clubAreas[c.pair][0].Set(1, 2, 3, 4);  // for the next case
        }
    }
    // The reader stops and is joined before the save, so the thread no longer uses the camera.
    stop = true;
    capture.join();

    camera.SetClubAreaOrigin(CLUB_BUNKER, 11, 12);
    camera.SetClubAreaSize(CLUB_BUNKER, 13, 14);
    // The bunker area's edit lands in [ironArea_Bunker], as its x and height show.
    camera.SaveSettings();
    EXPECT_EQ(IniInt("ironArea_Bunker", "x"), 11);
    EXPECT_EQ(IniInt("ironArea_Bunker", "height"), 14);
}

TEST_F(CameraSettings, TheCalibrationTakesTheMarkersOneAboveTheOtherAndRefusesTheRest) {
    struct Case {
        int sensorType;
        CRectT top, bottom;  // upper point 3, lower point 1
        bool taken;
        float zeroAngle;
        int meter;
    };
    // Upper point 3 is the top marker and lower point 1 the bottom one; the angle is atan((top x -
    // bottom x) / rows) in degrees, so 20 over 100 rows gives 11.309933 and 10 over 10 gives -45.
    const Case cases[] = {
        // 189 rows between the markers is the scale the meter is counted in.
        {SENSOR_TOP_MAIN, {100, 50, 22, 22}, {100, 239, 22, 22}, true, 0.0f, 42},
        {SENSOR_TOP_SIDE, {100, 50, 22, 22}, {110, 60, 22, 22}, true, -45.0f, 793},
        {SENSOR_CHECK_VIEW, {120, 40, 22, 22}, {100, 140, 22, 22}, true, 11.309933f, 126},
        {SENSOR_CHECK_VIEW, {120, 40, 22, 22}, {100, 229, 22, 22}, true, 6.040565f, 67},
        // Level markers would divide by zero, swapped ones give a negative meter.
        {SENSOR_TOP_MAIN, {100, 80, 22, 22}, {140, 80, 22, 22}, false, 0, 0},
        {SENSOR_TOP_MAIN, {100, 200, 22, 22}, {100, 11, 22, 22}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sensorType << " " << c.bottom.m_y);
        // Removed so the refused cases can show that no save took place.
        std::filesystem::remove(Path("setting_top.ini"));
        CMainCamera camera;
        Prepare(camera, c.sensorType);
        // Values that differ from every expected result, so a refused calibration must leave them
        // all as they were.
        camera.m_zeroAngle = 7.5f;
        // The meter is set through SetMeter; a refused case expects m_meterForImageRatio to stay
        // at 55.
        camera.SetMeter(55);
        camera.m_leftImageWidthFromTeePosition = 3.0f;
        camera.m_rightImageWidthFromTeePosition = 4.0f;
        camera.m_checkPoints.upperRects[3] = c.top;
        camera.m_checkPoints.lowerRects[1] = c.bottom;
        // Upper point 0 and lower point 0 are the left and right markers; their x values give the
        // image widths from the tee.
        camera.m_checkPoints.upperRects[0].Set(40, 100, 22, 22);   // left
        camera.m_checkPoints.lowerRects[0].Set(300, 100, 22, 22);  // right
        // The zero-angle line moves with the region's content.
        camera.m_roiMoved = 1;
        camera.m_roiShift.x = 6;
        // With m_roiMoved set, the zero line is the middle of the region plus the shift, e.g. a
        // 320-wide region gives 160 + 6 = 166.
        const int zeroX = camera.m_whiteNum.m_roiWidth / 2 + 6;

        EXPECT_EQ(camera.CalibrateZeroAngle(), c.taken);
        if (!c.taken) {
            EXPECT_EQ(camera.m_zeroAngle, 7.5f);
            EXPECT_EQ(camera.m_meterForImageRatio, 55);
            EXPECT_EQ(camera.m_leftImageWidthFromTeePosition, 3.0f);
            EXPECT_EQ(camera.m_rightImageWidthFromTeePosition, 4.0f);
            // A refused calibration writes no file.
            EXPECT_FALSE(std::filesystem::exists(Path("setting_top.ini")));
            continue;
        }
        EXPECT_NEAR(camera.m_zeroAngle, c.zeroAngle, 1e-4);
        EXPECT_EQ(camera.m_meterForImageRatio, c.meter);
        // An accepted calibration saves the meter right away.
        EXPECT_EQ(IniInt("meterForImageRatio", "meter"), c.meter);
        // The left width is the zero line minus 40, and the right width is 300 minus the zero
        // line.
        EXPECT_EQ(camera.m_leftImageWidthFromTeePosition, static_cast<float>(zeroX - 40));
        EXPECT_EQ(camera.m_rightImageWidthFromTeePosition, static_cast<float>(300 - zeroX));
        // The file's text is what c_number::FormatDouble makes of the width, the same conversion
        // the comparison uses.
        EXPECT_EQ(IniText("zeroAngle", "leftImageWidthFromTeePosition"),
                  platform::c_number::FormatDouble(zeroX - 40));
    }
}

// Each correction value of the copy, by name.
struct CorrectionValue {
    const char* name;
    // A pointer to a float member, so one loop can read or write any value through .* by table
    // entry.
    float CorrectionSettings::*value;
};
// The static_assert below compares the entry count times sizeof(float) with the struct's size, so
// a value added to CorrectionSettings without an entry here changes the size and stops the build.
const CorrectionValue kCorrectionValues[] = {
    {"shotAngleAdj", &CorrectionSettings::shotAngleAdj},
    {"HAngleAdjForPlus", &CorrectionSettings::HAngleAdjForPlus},
    {"HAngleAdjForPlusForPutter", &CorrectionSettings::HAngleAdjForPlusForPutter},
    {"VAngleDriverAdjForMulti", &CorrectionSettings::VAngleDriverAdjForMulti},
    {"VAngleDriverAdjForPlus", &CorrectionSettings::VAngleDriverAdjForPlus},
    {"VAngleIronAdjForMulti", &CorrectionSettings::VAngleIronAdjForMulti},
    {"VAngleIronAdjForPlus", &CorrectionSettings::VAngleIronAdjForPlus},
    {"speedAdjForMulti", &CorrectionSettings::speedAdjForMulti},
    {"speedPuttingAdjForMulti", &CorrectionSettings::speedPuttingAdjForMulti},
    {"sideSpinAdjForMulti", &CorrectionSettings::sideSpinAdjForMulti},
    {"sideSpinAdjForMulti_Slice", &CorrectionSettings::sideSpinAdjForMulti_Slice},
    {"sideSpinAdjForPlus", &CorrectionSettings::sideSpinAdjForPlus},
    {"backSpinAdjForMulti", &CorrectionSettings::backSpinAdjForMulti},
    {"speedDriverAdjForMulti", &CorrectionSettings::speedDriverAdjForMulti},
    {"speedIronAdjForMulti", &CorrectionSettings::speedIronAdjForMulti},
    {"speedRoughAdjForMulti", &CorrectionSettings::speedRoughAdjForMulti},
    {"speedBunkerAdjForMulti", &CorrectionSettings::speedBunkerAdjForMulti},
    {"speedBelow10AdjForMulti", &CorrectionSettings::speedBelow10AdjForMulti},
    {"speedBelow20AdjForMulti", &CorrectionSettings::speedBelow20AdjForMulti},
    {"steepSlowShotVAngle", &CorrectionSettings::steepSlowShotVAngle},
};
// Every value of the copy is in the table.
static_assert(std::size(kCorrectionValues) * sizeof(float) == sizeof(CorrectionSettings));

TEST(CorrectionSettingsCopy, StartsAtTheDefaultsAndCarriesEachValueBothWays) {
    CMainCamera camera;
    // A default-constructed set is the reference, so the camera's starting copy must equal the
    // struct's own defaults.
    const CorrectionSettings fresh;
    const CorrectionSettings start = camera.GetCorrectionSettings();
    for (const CorrectionValue& v : kCorrectionValues)
        EXPECT_EQ(start.*v.value, fresh.*v.value) << v.name;
    EXPECT_EQ(start.VAngleIronAdjForPlus, kDefaultVAngleIronAdjForPlus);

    // Each value gets its position in the table, 1 to 20, so a value read back from the wrong
    // member shows up by number.
    camera.EditCorrectionSettings([](CorrectionSettings& values) {
        float next = 1;
        for (const CorrectionValue& v : kCorrectionValues) values.*v.value = next++;
    });
    const CorrectionSettings copy = camera.GetCorrectionSettings();
    float next = 1;
    for (const CorrectionValue& v : kCorrectionValues) EXPECT_EQ(copy.*v.value, next++) << v.name;

    // The callback first sees the 1 to 20 from the last edit, so an edit starts from the current
    // values, not from defaults, and then stores 101 to 120.
    camera.EditCorrectionSettings([](CorrectionSettings& values) {
        float value = 1;
        for (const CorrectionValue& v : kCorrectionValues) {
            EXPECT_EQ(values.*v.value, value) << v.name;
            values.*v.value = 100 + value++;
        }
    });
    next = 101;
    const CorrectionSettings edited = camera.GetCorrectionSettings();
    for (const CorrectionValue& v : kCorrectionValues) EXPECT_EQ(edited.*v.value, next++) << v.name;
}

// The main window's "apply" changes the values while a shot may be taking its copy of them:
// the copy holds all values of one change, never some of the next.
TEST(CorrectionSettingsCopy, HoldsTheValuesOfOneEdit) {
    CMainCamera camera;
    // Each edit sets every value to the same number, so any copy whose values differ mixes two
    // edits.
    auto setAll = [&camera](int edit) {
        camera.EditCorrectionSettings([edit](CorrectionSettings& values) {
            for (const CorrectionValue& v : kCorrectionValues)
                values.*v.value = static_cast<float>(edit);
        });
    };
    setAll(0);
    std::atomic<bool> done{false};
    // 2000 edits run against the reads below; the number of copies read depends on scheduling.
    std::thread window([&] {
        for (int edit = 1; edit <= 2000; ++edit) setAll(edit);
        done = true;
    });
    int mixed = 0;
    while (!done) {
        const CorrectionSettings copy = camera.GetCorrectionSettings();
        for (const CorrectionValue& v : kCorrectionValues)
            if (copy.*v.value != copy.shotAngleAdj) {
                ++mixed;
                break;
            }
    }
    // Joined before the count is checked, so all edits have finished.
    window.join();
    EXPECT_EQ(mixed, 0);
}

}  // namespace
