// The truth log: a line per shot with the script's values and the ball's track in the frames
// each camera showed, written as soon as the shot is over.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/testing/temp_env.h"
#include "rig_test_support.h"

namespace rig_test {
namespace {

using Json = nlohmann::json;

std::vector<Json> Lines(const std::filesystem::path& file) {
    std::vector<Json> lines;
    std::istringstream in(platform::testing::ReadFile(file));
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
}

// Both cameras show frames at the camera's period from `from` to `to` (script seconds), the
// side camera a little later in each period, as two free-running devices would.
void Show(Rig& rig, double from, double to, std::uint64_t& sequence) {
    for (double t = from; t < to; t += kFramePeriodSeconds, ++sequence) {
        Render(rig.Scene(CameraRole::Main), BaseRegion(), t, sequence);
        Render(rig.Scene(CameraRole::Side), BaseRegion(), t + 0.0007, sequence);
    }
}

TEST(TruthLog, WritesEachShotWithTheBallsTrackOnceItIsOver) {
    platform::testing::TempDir dir("rig-truth");
    RigOptions options;
    options.truthLog = dir / "truth.jsonl";
    auto rig = RigOf(ScriptOf(R"({"hand": "left", "events": [
        {"wait": 1}, {"place": "driver"}, {"wait": 2},
        {"hit": {"speed": 60, "hAngle": -2, "vAngle": 12, "backSpin": 2700, "sideSpin": -300,
                 "path": "out-to-in", "pathAngle": 3}},
        {"wait": 2}, {"place": "iron"}, {"wait": 2}, {"swing": {"path": "square"}}, {"wait": 2}]})"),
                     options);
    ASSERT_TRUE(rig);
    std::uint64_t sequence = 1;
    Show(*rig, 2.9, 3.5, sequence);
    // The first shot is over and written; the empty swing is still to come.
    auto lines = Lines(dir / "truth.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    const Json& shot = lines[0];
    EXPECT_EQ(shot["shot"], 1);
    EXPECT_DOUBLE_EQ(shot["time"].get<double>(), 3.0);
    EXPECT_EQ(shot["club"], "Driver");
    EXPECT_EQ(shot["hand"], "left");
    EXPECT_EQ(shot["emptySwing"], false);
    EXPECT_DOUBLE_EQ(shot["speed"].get<double>(), 60);
    EXPECT_DOUBLE_EQ(shot["hAngle"].get<double>(), -2);
    EXPECT_DOUBLE_EQ(shot["vAngle"].get<double>(), 12);
    EXPECT_DOUBLE_EQ(shot["backSpin"].get<double>(), 2700);
    EXPECT_DOUBLE_EQ(shot["sideSpin"].get<double>(), -300);
    EXPECT_EQ(shot["path"], "out-to-in");
    EXPECT_DOUBLE_EQ(shot["clubSpeed"].get<double>(), 60 / ShapeOf(ClubType::Driver).smash);
    EXPECT_NEAR(shot["busTimeNs"].get<double>(), 3.0e9, 1);
    EXPECT_DOUBLE_EQ(shot["rest"][2].get<double>(), kBallRadius + Layout::Default().teeHeight);

    for (const char* camera : {"main", "side"}) {
        SCOPED_TRACE(camera);
        CameraScene& scene =
            rig->Scene(std::string(camera) == "main" ? CameraRole::Main : CameraRole::Side);
        const Json& frames = shot["frames"][camera];
        // Four frames before impact and a third of a second after it.
        ASSERT_GE(frames.size(), 4u + 118u);
        EXPECT_LT(frames.front()["t"].get<double>(), -3 * kFramePeriodSeconds);
        EXPECT_GT(frames.back()["t"].get<double>(), 0.29);
        std::uint64_t previous = 0;
        for (const Json& f : frames) {
            SCOPED_TRACE(testing::Message() << "frame " << f["sequence"].get<std::uint64_t>());
            EXPECT_GT(f["sequence"].get<std::uint64_t>(), previous);
            previous = f["sequence"].get<std::uint64_t>();
            EXPECT_EQ(f["window"], Json::array({kBaseRoiX, kBaseRoiY, kRoiSize, kRoiSize}));
            auto image = scene.BallImageAt(3.0 + f["t"].get<double>());
            if (!image) {
                EXPECT_TRUE(f["ball"].is_null());
                continue;
            }
            EXPECT_NEAR(f["ball"][0].get<double>(), image->centre.x, 1e-6);
            EXPECT_NEAR(f["ball"][1].get<double>(), image->centre.y, 1e-6);
            EXPECT_NEAR(f["inWindow"][1].get<double>(), image->centre.y - kBaseRoiY, 1e-6);
            EXPECT_NEAR(f["diameter"].get<double>(), image->diameter, 1e-6);
        }
    }

    // The empty swing comes out when the rig goes, with the frames it had.
    Show(*rig, 6.99, 7.02, sequence);
    rig.reset();
    lines = Lines(dir / "truth.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["emptySwing"], true);
    EXPECT_EQ(lines[1]["club"], "Iron");
    EXPECT_GE(lines[1]["frames"]["main"].size(), 10u);
    // The ball stays where it lay.
    const Json& last = lines[1]["frames"]["main"].back();
    EXPECT_NEAR(last["ball"][1].get<double>(),
                lines[1]["frames"]["main"].front()["ball"][1].get<double>(), 1e-9);
}

TEST(TruthLog, AFileThatCannotBeWrittenStopsTheRig) {
    platform::testing::TempDir dir("rig-truth");
    RigOptions options;
    options.truthLog = dir / "missing" / "truth.jsonl";
    Rig::Made made = Rig::Make(ScriptOf(R"({"events": [{"wait": 1}]})"), options);
    EXPECT_FALSE(made.rig);
    ASSERT_EQ(made.errors.size(), 1u);
    EXPECT_NE(made.errors[0].find("cannot write the truth log"), std::string::npos);
}

}  // namespace
}  // namespace rig_test
