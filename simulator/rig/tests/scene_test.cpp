// What the cameras see: the mosaic's colour phase, the crop of the programmed window, the ball
// at rest and in flight, the club's way through the trigger window, the brightness and noise.
#include <gtest/gtest.h>

#include <cmath>

#include "rig_test_support.h"
#include "simulator/rig/sensor_view.h"
#include "simulator/rig/settings_writer.h"

namespace rig_test {
namespace {

// Both cameras straight above the tee: every expectation follows from the scale alone.
const char* kOverheadScript = R"({
  "cameras": {"main": {"tilt": 0}, "side": {"tilt": 0}},
  "events": [
    {"wait": 1}, {"place": "iron"}, {"wait": 2},
    {"hit": {"speed": 30, "vAngle": 4, "path": "square"}},
    {"wait": 2}, {"place": "putter"}, {"wait": 2},
    {"hit": {"speed": 4, "path": "square"}}, {"wait": 2}
  ]})";

class Overhead : public testing::Test {
  protected:
    static void SetUpTestSuite() { s_rig = RigOf(ScriptOf(kOverheadScript)).release(); }
    static void TearDownTestSuite() {
        delete s_rig;
        s_rig = nullptr;
    }
    static CameraScene& Main() { return s_rig->Scene(CameraRole::Main); }
    static const Shot& IronShot() { return s_rig->timeline().Shots()[0]; }
    static Rig* s_rig;
};
Rig* Overhead::s_rig = nullptr;

TEST_F(Overhead, TheMosaicStartsGreenBlueOverRedGreen) {
    // A patch of plain mat at the region's top-left: the mat is green, more blue than red.
    SensorWindow w{kBaseRoiX, kBaseRoiY, 40, 40};
    auto m = Render(Main(), w, 0.5);
    double sum[2][2] = {};
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x) sum[(w.y + y) & 1][(w.x + x) & 1] += m[y * w.width + x];
    const double n = w.width * w.height / 4.0;
    double green = (sum[0][0] + sum[1][1]) / (2 * n);
    double blue = sum[0][1] / n;
    double red = sum[1][0] / n;
    EXPECT_NEAR(green, palette::kMat.g, 2);
    EXPECT_NEAR(blue, palette::kMat.b, 2);
    EXPECT_NEAR(red, palette::kMat.r, 2);
}

TEST_F(Overhead, AWindowIsACropOfTheWholeSensor) {
    // In flight, so that the ball and the club are in the picture too.
    const double t = IronShot().time + 0.004;
    const SensorWindow big{780, 420, 400, 400};
    auto whole = Render(Main(), big, t, 7);
    const SensorWindow windows[] = {BaseRegion(),
                                    {813, 453, 101, 61},  // odd start: another colour first
                                    {900, 500, 64, 64}};
    for (const SensorWindow& w : windows) {
        SCOPED_TRACE(testing::Message() << w.x << "," << w.y);
        auto part = Render(Main(), w, t, 7);
        int differ = 0;
        for (int y = 0; y < w.height; ++y)
            for (int x = 0; x < w.width; ++x)
                differ += part[y * w.width + x] !=
                          whole[std::size_t(w.y - big.y + y) * big.width + (w.x - big.x + x)];
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(Overhead, PixelsOffTheSensorAreBlack) {
    auto corner = Render(Main(), {0, 0, 30, 14}, 0.5, 3);
    auto over = Render(Main(), {-10, -6, 40, 20}, 0.5, 3);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t v = over[y * 40 + x];
            if (y < 6 || x < 10) {
                EXPECT_EQ(v, 0);
            } else {
                EXPECT_EQ(v, corner[(y - 6) * 30 + (x - 10)]);
            }
        }
    // A buffer shorter than the window is left alone.
    std::vector<std::uint8_t> small(100, 0xEE);
    Main().RenderWindow(small, {0, 0, 20, 20}, kNominal, 1, AtSeconds(0.5));
    EXPECT_EQ(std::count(small.begin(), small.end(), 0xEE), 100);
}

TEST_F(Overhead, ABallAtRestShowsWhereTheScaleSaysWithTheBallsLevels) {
    // The iron ball lies 0.13 m behind the tee: 62.8 rows below the sensor's centre.
    const Vec3 rest = IronShot().rest;
    const double cx = kSensorWidth / 2.0 + rest.x / kMetresPerPixel;
    const double cy = kSensorHeight / 2.0 - rest.y / kMetresPerPixel;
    const double radius = kBallRadius / kMetresPerPixel;  // 10.3
    auto image = Main().BallImageAt(2.0);
    ASSERT_TRUE(image);
    EXPECT_NEAR(image->centre.x, cx, 1e-6);
    EXPECT_NEAR(image->centre.y, cy, 1e-6);
    EXPECT_NEAR(image->diameter, 2 * radius, 1e-6);

    SensorWindow w{static_cast<int>(cx) - 20, static_cast<int>(cy) - 20, 40, 40};
    auto m = Render(Main(), w, 2.0);
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x) {
            double d = std::hypot(w.x + x + 0.5 - cx, w.y + y + 0.5 - cy);
            int v = m[y * w.width + x];
            if (d < radius - 1.5) {
                EXPECT_GE(v, palette::kBall.g * palette::kBallRim - 3) << x << "," << y;
            }
            if (d > radius + 1.5) {
                EXPECT_LE(v, palette::kMat.g + 12) << x << "," << y;
            }
        }
    // What the sensor reads at the centre, and near the rim: above its presence level of 160.
    int ix = static_cast<int>(cx) & ~1, iy = static_cast<int>(cy) & ~1;
    EXPECT_NEAR(CellLuma(m, w, ix, iy), CameraLuma(palette::kBall), 4);
    EXPECT_GT(CellLuma(m, w, ix + 6, iy), 160);
}

// Ball centre in a mosaic, from the pixels well above the mat within a box around `near`.
Pixel Centroid(const std::vector<std::uint8_t>& m, const SensorWindow& w, Pixel near, double half) {
    double sx = 0, sy = 0, sw = 0;
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x) {
            double px = w.x + x + 0.5, py = w.y + y + 0.5;
            if (std::abs(px - near.x) > half || std::abs(py - near.y) > half) continue;
            double v = m[y * w.width + x] - 100.0;
            if (v <= 0) continue;
            sx += v * px;
            sy += v * py;
            sw += v;
        }
    return {sx / sw, sy / sw};
}

// Frame-to-frame steps of the ball's centre on the camera, as the rendered pixels show them.
std::vector<Pixel> Steps(CameraScene& scene, const Shot& shot, int firstFrame, int frames) {
    std::vector<Pixel> centres;
    for (int k = firstFrame; k < firstFrame + frames; ++k) {
        double t = shot.time + (k + 0.3) * kFramePeriodSeconds;
        auto image = scene.BallImageAt(t);
        EXPECT_TRUE(image);
        if (!image) return {};
        SensorWindow w{static_cast<int>(image->centre.x) - 20,
                       static_cast<int>(image->centre.y) - 20, 40, 40};
        centres.push_back(
            Centroid(Render(scene, w, t, k), w, image->centre, image->diameter / 2 + 2));
    }
    std::vector<Pixel> steps;
    for (std::size_t i = 1; i < centres.size(); ++i)
        steps.push_back({centres[i].x - centres[i - 1].x, centres[i].y - centres[i - 1].y});
    return steps;
}

TEST(ScriptedHit, MovesTheBallByItsSpeedPerFrameInEachCamera) {
    auto rig = RigOf(ScriptOf(R"({"events": [
        {"wait": 1}, {"place": "iron"}, {"wait": 2}, {"hit": {"speed": 30, "vAngle": 6}},
        {"wait": 2}, {"place": "putter"}, {"wait": 2}, {"hit": {"speed": 4}}, {"wait": 2}]})"));
    for (const Shot& shot : rig->timeline().Shots()) {
        // Rows per frame along the target line; rolling, a putt loses a little speed.
        double v = shot.strike.speed * std::cos(shot.strike.vAngle * kDegrees);
        double rows = v * kFramePeriodSeconds / kMetresPerPixel;
        int first = shot.club == ClubType::Putter ? 5 : 1;  // the putter head follows closely
        double drift[2] = {};
        for (CameraRole role : {CameraRole::Main, CameraRole::Side}) {
            SCOPED_TRACE(testing::Message()
                         << Name(shot.club) << (role == CameraRole::Main ? " main" : " side"));
            auto steps = Steps(rig->Scene(role), shot, first, 4);
            ASSERT_EQ(steps.size(), 3u);
            for (const Pixel& s : steps) {
                EXPECT_NEAR(-s.y, rows, rows * 0.02);  // the target is up the image
                drift[role == CameraRole::Main ? 0 : 1] += s.x;
            }
        }
        // A rising ball drifts apart in the two cameras: the parallax of its launch.
        if (shot.strike.vAngle > 0) {
            EXPECT_GT(drift[0], 0.3);
            EXPECT_LT(drift[1], -0.3);
        } else {
            EXPECT_NEAR(drift[0], 0, 0.3);
            EXPECT_NEAR(drift[1], 0, 0.3);
        }
    }
}

// The two cameras' horizontal angles of a straight shot differ by the launch's parallax,
// about 2 atan(sin(tilt) tan V) once the side camera's x is put into the main camera's scale
// with the calibration widths.
TEST(StereoPair, SeesTheLaunchAngleAsTheDifferenceOfTheHorizontalAngles) {
    RigGeometry g = RigGeometry::Default();
    CameraSettings mainSettings = SettingsFor(g, CameraRole::Main);
    CameraSettings sideSettings = SettingsFor(g, CameraRole::Side);
    for (double v : {5.0, 12.0, 25.0}) {
        SCOPED_TRACE(v);
        double angle[2];
        for (CameraRole role : {CameraRole::Main, CameraRole::Side}) {
            PinholeCamera camera = g.Camera(role);
            Vec3 rest{0, 0, kBallRadius};
            Vec3 flown{0, 0.3, kBallRadius + 0.3 * std::tan(v * kDegrees)};
            Pixel a = *camera.Project(rest), b = *camera.Project(flown);
            double zero = kBaseRoiX + kRoiSize / 2.0;
            double ax = a.x - zero, bx = b.x - zero;
            if (role == CameraRole::Side) {
                auto toMain = [&](double d) {
                    return d <= 0 ? d * mainSettings.leftWidth / sideSettings.leftWidth
                                  : d * mainSettings.rightWidth / sideSettings.rightWidth;
                };
                ax = toMain(ax);
                bx = toMain(bx);
            }
            angle[role == CameraRole::Main ? 0 : 1] = std::atan((bx - ax) / (a.y - b.y)) / kDegrees;
        }
        double expected =
            2 * std::atan(std::sin(kStereoTiltDeg * kDegrees) * std::tan(v * kDegrees)) / kDegrees;
        EXPECT_NEAR(angle[0] - angle[1], expected, expected * 0.03);
        // Their mean is the true (zero) angle, but for the two cameras' keystones: a few
        // hundredths of a degree.
        EXPECT_NEAR((angle[0] + angle[1]) / 2, 0, 0.1);
    }
}

TEST_F(Overhead, BrightnessFollowsExposureAndGain) {
    EXPECT_DOUBLE_EQ(CameraScene::LightFactor(kNominal), 1.0);
    EXPECT_DOUBLE_EQ(CameraScene::LightFactor({2000, kNominalGain}), 2.0);
    EXPECT_NEAR(CameraScene::LightFactor({1000, kNominalGain + 200}), 10.0, 1e-9);

    auto plain = Render(Main(), BaseRegion(), 0.5, 5);
    auto dim = Render(Main(), BaseRegion(), 0.5, 5, {500, kNominalGain});
    double sumPlain = 0, sumDim = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        sumPlain += plain[i];
        sumDim += dim[i];
    }
    EXPECT_NEAR(sumDim / sumPlain, 0.5, 0.02);
}

// The sensor's light check raises the gain from 210 in steps of 4 until its four lower check
// points are lit (more than 58 % of a point above 110), then adds 8: the rig's lights make it
// land on the nominal gain.
TEST(CheckLights, LightUpEightGainStepsBelowNominal) {
    auto rig = RigOf(ScriptOf(R"({"events": [{"wait": 1}]})"));
    for (CameraRole role : {CameraRole::Main, CameraRole::Side}) {
        SCOPED_TRACE(role == CameraRole::Main ? "main" : "side");
        CameraSettings settings = SettingsFor(rig->Geometry(), role);
        auto litPoints = [&](int gain) {
            auto m = Render(rig->Scene(role), BaseRegion(), 0.5, 9, {kNominalExposureUs, gain});
            int lit = 0;
            for (const RoiRect& p : settings.lowerPoints) {
                int bright = 0, cells = 0;
                for (int y = p.y & ~1; y + 1 < p.y + p.height; y += 2)
                    for (int x = p.x & ~1; x + 1 < p.x + p.width; x += 2, ++cells)
                        bright += CellLuma(m, BaseRegion(), kBaseRoiX + x, kBaseRoiY + y) > 110;
                lit += bright * 100 > cells * 58;
            }
            return lit;
        };
        EXPECT_EQ(litPoints(210), 0);
        EXPECT_EQ(litPoints(238), 0);
        EXPECT_EQ(litPoints(242), 4);
        EXPECT_EQ(litPoints(kNominalGain), 4);
    }
}

TEST_F(Overhead, FramesDifferOnlyByAFewGreyLevelsOfNoise) {
    auto a = Render(Main(), BaseRegion(), 2.0, 100);
    auto b = Render(Main(), BaseRegion(), 2.01, 101);
    int largest = 0;
    double total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int d = std::abs(int(a[i]) - int(b[i]));
        largest = std::max(largest, d);
        total += d;
    }
    EXPECT_LE(largest, 4);             // far below the sensor's difference level of 13
    EXPECT_GT(total / a.size(), 0.5);  // but there is noise
    // And the mat has a texture of its own.
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = 0; y < 40; y += 2)
        for (int x = 0; x < 40; x += 2, ++n) {
            double v = a[y * kRoiSize + x];
            sum += v;
            sum2 += v * v;
        }
    EXPECT_GT(std::sqrt(sum2 / n - (sum / n) * (sum / n)), 1.5);
}

// Pixels bright enough for the sensor's trigger (luminance above 150) within a window.
int BrightIn(const std::vector<std::uint8_t>& m) {
    int n = 0;
    for (std::uint8_t v : m) n += v > 150 / 0.86;
    return n;
}

// Nothing bright may enter the trigger window above the ball before impact: the sensor would
// fire early (or never hold the ball ready). Just after impact the club or the ball does enter.
TEST(ShippedScripts, NothingBrightEntersTheTriggerWindowBeforeImpact) {
    for (const auto& file : ShippedScripts()) {
        ScriptLoad load = LoadShotScript(file);
        ASSERT_TRUE(load.script);
        auto rig = RigOf(*load.script);
        for (const Shot& shot : rig->timeline().Shots()) {
            for (CameraRole role : {CameraRole::Main, CameraRole::Side}) {
                SCOPED_TRACE(file.filename().string() + " shot " + std::to_string(shot.number) +
                             (role == CameraRole::Main ? " main" : " side"));
                CameraScene& scene = rig->Scene(role);
                auto rest = scene.BallImageAt(shot.time - 0.5);
                ASSERT_TRUE(rest);
                SensorWindow trigger = TriggerWindow(BallRectOf(rest->centre, rest->diameter));
                // A pixel's margin for the sensor's rounding of the ball's place.
                trigger = {trigger.x - 2, trigger.y - 2, trigger.width + 4, trigger.height + 4};
                int before = 0;
                for (double t = shot.time - 1.2; t < shot.time; t += 0.0005)
                    before += BrightIn(Render(scene, trigger, t));
                EXPECT_EQ(before, 0);
                int after = 0;
                for (int k = 0; k < 12; ++k)
                    after += BrightIn(Render(scene, trigger, shot.time + k * kFramePeriodSeconds));
                EXPECT_GT(after, 200);
            }
        }
    }
}

// The sensor tells a right-hander from a left-hander by where the frames change beside the
// ball between four frames before the trigger and the frame after it: the shaft sweeps the
// golfer's side.
TEST(GolfersSide, ChangesMostOnTheGolfersSideOfTheBall) {
    auto rig = RigOf(ScriptOf(R"({"events": [
        {"wait": 1}, {"place": "driver"}, {"wait": 2}, {"hit": {"speed": 65, "vAngle": 12}},
        {"wait": 2}, {"place": "iron"}, {"wait": 2}, {"hit": {"speed": 40, "vAngle": 20, "hand": "left"}},
        {"wait": 2}, {"place": "putter"}, {"wait": 2}, {"hit": {"speed": 3, "hand": "left"}},
        {"wait": 2}, {"place": "bunker"}, {"wait": 2}, {"hit": {"speed": 22, "vAngle": 32}}, {"wait": 2}]})"));
    for (const Shot& shot : rig->timeline().Shots()) {
        for (CameraRole role : {CameraRole::Main, CameraRole::Side}) {
            SCOPED_TRACE(testing::Message()
                         << Name(shot.club) << (role == CameraRole::Main ? " main" : " side"));
            CameraScene& scene = rig->Scene(role);
            auto rest = scene.BallImageAt(shot.time - 0.5);
            SensorWindow ball = BallRectOf(rest->centre, rest->diameter);
            SensorWindow region = FollowRegion(ball, shot.club);
            // The putter's burst keeps every second frame.
            int later = shot.club == ClubType::Putter ? 6 : 1;
            double trigger = shot.time + 0.3 * kFramePeriodSeconds;
            auto a = Render(scene, region, trigger - 4 * kFramePeriodSeconds, 1);
            auto b = Render(scene, region, trigger + later * kFramePeriodSeconds, 2);
            int left = 0, right = 0;
            int top = ball.y - region.y - 55;
            for (int y = std::max(top, 0); y < std::min(top + 132, kRoiSize); ++y)
                for (int x = 0; x < kRoiSize; ++x) {
                    bool changed = std::abs(a[y * kRoiSize + x] - b[y * kRoiSize + x]) > 60;
                    int bx = ball.x - region.x;
                    left += changed && x < bx - 22;
                    right += changed && x >= bx + 22 + 23;
                }
            if (shot.hand == Hand::Right) {
                EXPECT_GT(left, right + 100);
            } else {
                EXPECT_GT(right, left + 100);
            }
        }
    }
}

}  // namespace
}  // namespace rig_test
