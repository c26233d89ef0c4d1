// The settings files the rig writes for the sensor: every key in the sensor's order, and values
// that fit what the cameras see.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "platform/profile.h"
#include "platform/testing/temp_env.h"
#include "rig_test_support.h"
#include "simulator/rig/settings_writer.h"

namespace rig_test {
namespace {

// Section and key of every line, in file order.
std::vector<std::string> Keys(const std::filesystem::path& file) {
    std::vector<std::string> keys;
    std::istringstream in(platform::testing::ReadFile(file));
    std::string section;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[')
            section = line.substr(1, line.find(']') - 1);
        else if (auto eq = line.find('='); eq != std::string::npos)
            keys.push_back(section + "." + line.substr(0, eq));
    }
    return keys;
}

TEST(RigSettings, WritesBothFilesWithEveryKeyInTheSensorsOrder) {
    platform::testing::TempDir dir("rig-settings");
    ASSERT_EQ(WriteSettings(dir / "work", RigGeometry::Default()), "");
    std::vector<std::string> expected = {"setting.exposure", "setting.gain", "setting.gamma",
                                         "setting.vflip", "setting.hflip"};
    for (const char* k : {"00", "01", "02", "10", "11", "12", "0", "1", "2", "3"}) {
        expected.push_back(std::string("zigArea.x") + k);
        expected.push_back(std::string("zigArea.y") + k);
    }
    for (const char* s :
         {"driverArea", "ironArea", "ironArea_Rough", "ironArea_Bunker", "putterArea"})
        for (const char* k : {"x", "y", "width", "height"})
            expected.push_back(std::string(s) + "." + k);
    for (const char* k : {"cameraPosition.x",
                          "cameraPosition.y",
                          "meterForImageRatio.meter",
                          "zeroAngle.zeroAngle",
                          "zeroAngle.leftImageWidthFromTeePosition",
                          "zeroAngle.rightImageWidthFromTeePosition",
                          "HAngleAdj.shotAngleAdj",
                          "HAngleAdj.angleAdj",
                          "HAngleAdj.angleAdjForPutter",
                          "VAngleAdj.driver",
                          "VAngleAdj.iron",
                          "VAngleAdj.angleDriverAdj",
                          "VAngleAdj.angleIronAdj",
                          "SpeedAdj.speed",
                          "SpeedAdj.speedPutting",
                          "SpeedAdj.speedDriver",
                          "SpeedAdj.speedIron",
                          "SpeedAdj.speedRough",
                          "SpeedAdj.speedBunker",
                          "SpeedAdj.speedBelow10",
                          "SpeedAdj.speedBelow20",
                          "SpeedAdj.steepSlowVAngle",
                          "SideSpinAdj.spin",
                          "SideSpinAdj.spin_slice",
                          "SideSpinAdj.secondImgIndexForSideSpin",
                          "SideSpinAdj.spin_plus",
                          "BackSpinAdj.spin",
                          "SensorSetting.isRightHand",
                          "SensorSetting.autoGain",
                          "SensorSetting.driverReady"})
        expected.push_back(k);
    for (const char* name : {kMainSettingsFile, kSideSettingsFile}) {
        SCOPED_TRACE(name);
        auto file = dir / "work" / name;
        EXPECT_EQ(Keys(file), expected);
        using namespace platform::profile;
        EXPECT_EQ(ReadInt(file, "setting", "gain", 0), kNominalGain);
        EXPECT_EQ(ReadInt(file, "meterForImageRatio", "meter", 0), 42);
        EXPECT_EQ(ReadString(file, "SpeedAdj", "speed", ""), "-20.821114");
        EXPECT_EQ(ReadString(file, "SpeedAdj", "speedPutting", ""), "4.329826");
        EXPECT_EQ(ReadString(file, "HAngleAdj", "shotAngleAdj", ""), "1.500000");
        EXPECT_EQ(ReadInt(file, "SensorSetting", "isRightHand", 0), -1);
    }
}

// The speed bands by vertical angle in the file the angle-speed dialog writes, in its order, and
// the fitted angle adjustments in both cameras' files, within what the setup controls take:
// whole percents, tenths of a degree. A band at most +100 %: the view from above keeps about
// half of a 60-degree launch's speed. The degrees added to V at most 6. The speed's percentages
// per club and of the slow shots in halves, within 30 %.
TEST(RigSettings, WritesTheBaysSpeedBandsAndAngleAdjustments) {
    platform::testing::TempDir dir("rig-settings");
    ASSERT_EQ(WriteSettings(dir.Path(), RigGeometry::Default()), "");
    const auto file = dir / kVAngleSpeedFile;
    std::vector<std::string> expected;
    for (int first : {1, 6})
        for (int lower = first; lower <= 86; lower += 10)
            expected.push_back("vangle." + std::to_string(lower) + "~");
    EXPECT_EQ(Keys(file), expected);
    const VAngleSpeedBands bands = BaySpeedBands();
    for (std::size_t i = 0; i < bands.size(); ++i) {
        EXPECT_EQ(platform::profile::ReadInt(file, "vangle", std::to_string(5 * i + 1) + "~", -99),
                  bands[i]);
        EXPECT_LE(std::abs(bands[i]), 100) << "band " << i;
    }
    for (CameraRole role : {CameraRole::Main, CameraRole::Side}) {
        SCOPED_TRACE(role == CameraRole::Main ? "main" : "side");
        const CameraSettings s = SettingsFor(RigGeometry::Default(), role);
        for (double plus : {s.angleAdj, s.vAngleDriverPlus, s.vAngleIronPlus}) {
            EXPECT_NEAR(plus * 10, std::round(plus * 10), 1e-9);
            EXPECT_LE(std::fabs(plus), 6);
        }
        for (double multi : {s.vAngleDriverMulti, s.vAngleIronMulti}) {
            EXPECT_EQ(multi, std::round(multi));
            EXPECT_LE(std::fabs(multi), 30);
        }
        for (double speed : {s.speedDriver, s.speedIron, s.speedRough, s.speedBunker,
                             s.speedBelow10, s.speedBelow20}) {
            EXPECT_EQ(speed * 2, std::round(speed * 2));
            EXPECT_LE(std::fabs(speed), 30);
        }
        // The slow shot's doubling starts at a band's edge: no band holds shots both doubled
        // and not.
        EXPECT_EQ(std::fmod(s.steepSlowVAngle, 5.0), 0.0);
    }
}

// The sensor's raw speed is the scale times the pixels per frame over 2 ms; the camera's frame
// takes 2.526 ms. Its putts keep every second frame at half the scale, less 2.24, plus 70 %.
TEST(RigSettings, SpeedAdjustmentsTakeOutTheSensorsFixedFrameTime) {
    CameraSettings s = SettingsFor(RigGeometry::Default(), CameraRole::Main);
    const double v = 40;  // m/s along the target line
    double pixels = v * kFramePeriodSeconds / kMetresPerPixel;
    double raw = 2.07 * pixels / 2.0;
    EXPECT_NEAR(raw / v, 1.263, 0.001);
    EXPECT_NEAR(raw * (1 + s.speed / 100), v, 1e-9);
    const double putt = 3;
    double burstPixels = putt * 2 * kFramePeriodSeconds / kMetresPerPixel;
    double rawPutt = 2.07 / 2 / 2.24 * burstPixels / 2.0 * 1.7;
    EXPECT_NEAR(rawPutt * (1 + s.speedPutting / 100), putt, 1e-9);
}

TEST(RigSettings, AreasHoldTheirBallsAndCheckPointsSitOnTheLights) {
    auto rig = RigOf(ScriptOf(R"({"events": [{"wait": 1}]})"));
    const Layout& layout = rig->Geometry().layout;
    for (CameraRole role : {CameraRole::Main, CameraRole::Side}) {
        SCOPED_TRACE(role == CameraRole::Main ? "main" : "side");
        CameraSettings s = SettingsFor(rig->Geometry(), role);
        EXPECT_EQ(s.cameraX, 0);
        EXPECT_EQ(s.cameraY, 0);
        PinholeCamera camera = rig->Geometry().Camera(role);
        constexpr ClubType kFileOrder[5] = {ClubType::Driver, ClubType::Iron, ClubType::Rough,
                                            ClubType::Bunker, ClubType::Putter};
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(testing::Message() << "area " << i);
            Vec2 place = layout.Area(kFileOrder[i]).place;
            Pixel ball = *camera.Project({place.x, place.y, layout.RestHeight(kFileOrder[i])});
            const RoiRect& a = s.areas[i];
            // The sensor scans the area for the ball's top-left corner, with a margin of a ball.
            double left = ball.x - kBaseRoiX - 10.3, top = ball.y - kBaseRoiY - 10.3;
            EXPECT_GT(left, a.x + 10);
            EXPECT_GT(top, a.y + 10);
            EXPECT_LT(left + 20.6, a.x + a.width - 10);
            EXPECT_LT(top + 20.6, a.y + a.height - 10);
        }
        // Every lower point lies wholly on a check light.
        auto m = Render(rig->Scene(role), BaseRegion(), 0.5);
        for (const RoiRect& p : s.lowerPoints)
            for (int y = p.y; y < p.y + p.height; ++y)
                for (int x = p.x; x < p.x + p.width; ++x)
                    ASSERT_GT(m[y * kRoiSize + x], 100) << x << "," << y;
        // The upper points on the sensor's own grid.
        EXPECT_EQ(s.upperPoints[0].x, 75);
        EXPECT_EQ(s.upperPoints[5].x, 235);
        EXPECT_EQ(s.upperPoints[5].y, 204);
        EXPECT_EQ(s.zeroAngle, 0);
    }
}

// The zero angle is the image angle of a straight shot, as the sensor measures angles: a
// camera turned on its axis shows the target line turned by as much.
TEST(RigSettings, TheZeroAngleFollowsACameraTurnedOnItsAxis) {
    for (double roll : {-2.0, 1.5}) {
        SCOPED_TRACE(roll);
        RigGeometry g = RigGeometry::Default();
        g.main.rollDeg = roll;
        CameraSettings s = SettingsFor(g, CameraRole::Main);
        EXPECT_NEAR(s.zeroAngle, -roll, 0.05);
    }
}

// The calibration widths put the side camera's columns into the main camera's scale about the
// zero line; points across the tee's row then line up in both.
TEST(RigSettings, CalibrationWidthsMapTheSideCameraOntoTheMainOne) {
    RigGeometry g = RigGeometry::Default();
    CameraSettings main = SettingsFor(g, CameraRole::Main);
    CameraSettings side = SettingsFor(g, CameraRole::Side);
    const double zero = kBaseRoiX + kRoiSize / 2.0;
    for (double x : {-0.2, -0.1, -0.03, 0.04, 0.12, 0.2}) {
        SCOPED_TRACE(x);
        Vec3 p{x, 0, kBallRadius};
        double m = g.Camera(CameraRole::Main).Project(p)->x - zero;
        double d = g.Camera(CameraRole::Side).Project(p)->x - zero;
        double mapped =
            d <= 0 ? d * main.leftWidth / side.leftWidth : d * main.rightWidth / side.rightWidth;
        EXPECT_NEAR(mapped, m, 0.6);
    }
}

}  // namespace
}  // namespace rig_test
