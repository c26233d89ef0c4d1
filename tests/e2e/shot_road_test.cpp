// The whole shot road on the simulated rig, one shot script per run of the sensor program
// (through the shot-road program): every hit reaches the golf client exactly once, from the
// camera that reports it, in the client's message order, with its speed and angles near the
// rig's truth and each club's means near it; every empty swing never; each camera leaves one
// complete folder per shot; and the client's close request ends the sensor with exit code 0.
#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/sensor_types.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_env.h"
#include "shot_road.h"
#include "simulator/tools/shot_accuracy.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;
using RoadRun = shot_road::Run;

// A sanitizer build on a loaded machine plays a script far slower than its length; the test's
// own time-out (900 s) covers the ShotRoadTwice test's two runs.
constexpr std::chrono::minutes kRunLimit{7};

// Shots a golfer plays that no rig script holds: drives from the back of the tee, putts of a
// metre or two. The file is this test's own, beside it.
constexpr const char* kGolfersShots = "golfers_shots.json";

// A run of the shot-road program in a folder of its own.
class ShotRoadRuns {
  protected:
    RoadRun Play(const std::string& scriptName, const std::string& runName = "run",
                 std::chrono::minutes limit = kRunLimit) {
        const std::string script = scriptName == kGolfersShots
                                       ? std::string(GOLFERS_SHOTS_SCRIPT)
                                       : std::string(RIG_SCRIPTS) + "/" + scriptName;
        const std::string report = (m_dir / (runName + ".json")).string();
        const int status = platform::testing::Run(
            SHOT_ROAD_PROGRAM,
            {"--script", script, "--work", (m_dir / runName).string(), "--flight-table",
             FLIGHT_TABLE, "--sensor", SORVANE3_PROGRAM, "--report", report, "--debug-log",
             (m_dir / (runName + "-debug.txt")).string()},
            {}, limit);
        EXPECT_EQ(status, 0);
        auto run = shot_road::FromJson(ReadFile(report));
        EXPECT_TRUE(run) << "no report";
        return run ? *run : RoadRun{};
    }

    TempDir m_dir{"shot-road-e2e"};
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.Path().c_str()};
    ScopedEnv m_windows{"SORVANE_WINDOW_DIR", (m_dir / "windows").c_str()};
    ScopedEnv m_registry{"OCELLAN_REGISTRY_DIR", (m_dir / "registry").c_str()};
    ScopedEnv m_shm{"SORVANE_SHM_SUFFIX", ("-" + m_dir.Path().filename().string()).c_str()};
    ScopedEnv m_noRealtime{"SORVANE_NO_REALTIME", "1"};
};

class ShotRoad : public ShotRoadRuns, public testing::TestWithParam<const char*> {
  protected:
    RoadRun Play() { return ShotRoadRuns::Play(GetParam()); }
};

bool RightHandedPutt(const shot_road::TruthShot& t) {
    return t.club == "Putter" && t.hand == "right";
}

// Near the truth, within what the whole road holds. The recorded bursts hold the tight bands
// (the accuracy test); here the sensor's own tracking and trigger choose the frames of each
// burst, at the frame phases of the paced bus (the same in every run). Measured on the shipped
// scripts: drives within 1.7 % of the speed, 0.3 degrees of H and 2.2 of V; irons within 5.8 %,
// 0.4 and 3.5; the rough within 4.6 %, 2.1 degrees of H (the perspective beside the tee moves
// it) and 1.5 of V; the bunker's steep, slow shots within 10.5 %, 2.7 degrees of H and 3 of V;
// putts within 0.43 m/s and 1.7 degrees of H (the fixed putt factors widen it). The bands leave
// room for a bay whose corrections are fitted anew.
struct LiveBand {
    double speed;  // per cent of the true speed; a putt's in metres per second
    double hAngle;
    double vAngle;
};

LiveBand LiveBandOf(const std::string& club) {
    if (club == "Putter") return {1.0, 5.0, 0.0};
    if (club == "Bunker") return {25.0, 4.0, 10.0};
    if (club == "Rough") return {10.0, 4.0, 8.0};
    return {10.0, 2.0, 8.0};
}

// Each run's means for the clubs it plays several times (drives, irons): the speed within 3 %
// and V within 3 degrees (live they lay within 1.6 % and 1.6 degrees), so that a bay whose
// corrections are off shows here too.
constexpr simulator::tools::AccuracyBands kLiveMeans{.speedMeanPercent = 3.0, .vMean = 3.0};

// The messages around each shot result, in the order the client got them: SENSOR_READY before
// it, then (but for a putt) the flight, then SENSOR_NOT_READY; other codes left out.
std::vector<std::vector<std::uint64_t>> MessagesAroundEachShot(const RoadRun& run) {
    std::vector<std::uint64_t> codes;
    for (const std::uint64_t code : run.codes)
        if (code == SENSOR_READY || code == SENSOR_SHOT_RESULT || code == SENSOR_TRAJECTORY ||
            code == SENSOR_NOT_READY)
            codes.push_back(code);
    std::vector<std::vector<std::uint64_t>> around;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        if (codes[k] != SENSOR_SHOT_RESULT) continue;
        std::vector<std::uint64_t> shot;
        if (k > 0) shot.push_back(codes[k - 1]);
        for (std::size_t next = k; next < codes.size(); ++next) {
            shot.push_back(codes[next]);
            if (codes[next] == SENSOR_NOT_READY) break;
        }
        around.push_back(shot);
    }
    return around;
}

TEST_P(ShotRoad, EveryHitReachesTheClientOnceFromItsCameraWithCompleteFolders) {
    const RoadRun run = Play();
    ASSERT_TRUE(run.problems.empty()) << run.problems.front();
    ASSERT_FALSE(run.truth.empty()) << "the rig wrote no truth";
    const std::string described = shot_road::Describe(run);
    SCOPED_TRACE(described);

    EXPECT_EQ(run.sensorExitCode, 0);

    const std::vector<int> clientMatch = shot_road::MatchClientShots(run);
    const auto messages = MessagesAroundEachShot(run);
    ASSERT_EQ(messages.size(), run.client.size());
    const std::vector<int> folderMatch = shot_road::MatchFolders(run);
    for (std::size_t c = 0; c < run.client.size(); ++c)
        EXPECT_GE(clientMatch[c], 0) << "a shot the rig did not play, at " << run.client[c].time;

    for (std::size_t k = 0; k < run.truth.size(); ++k) {
        const shot_road::TruthShot& t = run.truth[k];
        SCOPED_TRACE(testing::Message() << "shot " << t.number << " " << t.club << " " << t.hand);
        std::vector<const shot_road::ClientShot*> received;
        for (std::size_t c = 0; c < run.client.size(); ++c)
            if (clientMatch[c] == static_cast<int>(k)) received.push_back(&run.client[c]);
        std::vector<const shot_road::FolderInfo*> mainFolders, sideFolders;
        for (std::size_t f = 0; f < run.folders.size(); ++f) {
            if (folderMatch[f] != static_cast<int>(k)) continue;
            (run.folders[f].camera == "TopMain" ? mainFolders : sideFolders)
                .push_back(&run.folders[f]);
        }

        if (t.emptySwing) {
            EXPECT_TRUE(received.empty());
            for (const auto* f : mainFolders) EXPECT_NE(f->outcome, "measured") << f->name;
            continue;
        }

        ASSERT_EQ(received.size(), 1u);
        const SensorShotRecord& r = received.front()->record;
        const std::size_t index = static_cast<std::size_t>(received.front() - run.client.data());
        const std::vector<std::uint64_t> order =
            t.club == "Putter"
                ? std::vector<std::uint64_t>{SENSOR_READY, SENSOR_SHOT_RESULT, SENSOR_NOT_READY}
                : std::vector<std::uint64_t>{SENSOR_READY, SENSOR_SHOT_RESULT, SENSOR_TRAJECTORY,
                                             SENSOR_NOT_READY};
        EXPECT_EQ(messages[index], order);
        const LiveBand band = LiveBandOf(t.club);
        EXPECT_NEAR(r.m_speed, t.speed,
                    t.club == "Putter" ? band.speed : band.speed * t.speed / 100);
        EXPECT_NEAR(r.m_HAngle, t.hAngle, band.hAngle);
        EXPECT_NEAR(r.m_VAngle, t.vAngle, band.vAngle);
        EXPECT_NE(r.m_speed, SHOT_NO_VALUE);
        EXPECT_GT(r.m_speed, 0);
        EXPECT_NE(r.m_HAngle, SHOT_NO_VALUE);
        // The club number the golfer asked for, which the sensor hands back as it got it.
        EXPECT_EQ(r.m_clubNumber, shot_road::GolferClubNumber(t.club));
        const bool putt = t.club == "Putter";
        EXPECT_EQ(r.m_clubType, putt                 ? CLUB_PUTTER
                                : t.club == "Driver" ? CLUB_DRIVER
                                : t.club == "Iron"   ? CLUB_IRON
                                : t.club == "Rough"  ? CLUB_ROUGH
                                                     : CLUB_BUNKER);
        if (putt) {
            EXPECT_FALSE(received.front()->flightPoints);
            EXPECT_EQ(r.m_VAngle, 0);
            EXPECT_EQ(r.m_backSpin, 0);
            EXPECT_EQ(r.m_sideSpin, 0);
        } else {
            EXPECT_TRUE(received.front()->flightPoints);
            EXPECT_GE(r.m_VAngle, 3);
            EXPECT_GE(r.m_backSpin, 2000);
            EXPECT_NE(r.m_sideSpin, 0);
            EXPECT_NE(r.m_clubPath, CLUB_PATH_NONE);
        }

        // One folder of each camera, renamed to its outcome.
        ASSERT_EQ(mainFolders.size(), 1u);
        ASSERT_EQ(sideFolders.size(), 1u);
        const auto& mainFolder = *mainFolders.front();
        const auto& sideFolder = *sideFolders.front();
        EXPECT_NE(mainFolder.outcome, "open") << mainFolder.name;
        EXPECT_NE(sideFolder.outcome, "open") << sideFolder.name;
        if (RightHandedPutt(t)) {
            EXPECT_EQ(mainFolder.outcome, "none") << mainFolder.name;
            EXPECT_TRUE(mainFolder.rightHandPutt) << mainFolder.name;
            EXPECT_EQ(sideFolder.outcome, "measured") << sideFolder.name;
            EXPECT_TRUE(sideFolder.resultLogged) << sideFolder.name;
        } else {
            EXPECT_EQ(mainFolder.outcome, "measured") << mainFolder.name;
            EXPECT_TRUE(mainFolder.resultLogged) << mainFolder.name;
        }
        char name[64];
        std::snprintf(name, sizeof name, "(S %.2f)(H %.2f)(V %.2f)", r.m_speed, r.m_HAngle,
                      r.m_VAngle);
        const auto& reporter = RightHandedPutt(t) ? sideFolder : mainFolder;
        EXPECT_NE(reporter.name.find(name), std::string::npos) << reporter.name;
    }
    for (const auto& f : run.folders) EXPECT_NE(f.outcome, "open") << f.name;

    const auto clubs = simulator::tools::SummariseAccuracy(shot_road::AccuracyShots(run));
    for (const auto& club : clubs) {
        if (club.shots < 3 || club.Putts()) continue;
        EXPECT_LE(std::fabs(club.speedError), kLiveMeans.speedMeanPercent) << club.club;
        EXPECT_LE(std::fabs(club.vError), kLiveMeans.vMean) << club.club;
    }
}

// The rig plays at least as long as the script, longer on a slow machine. A sanitizer build
// walks the road once, on the session that plays every club type (its putt reported by the
// side camera).
#ifdef SHOT_ROAD_SESSION_ONLY
constexpr const char* kScripts[] = {"session.json"};
#else
constexpr const char* kScripts[] = {"drives.json", "irons.json",        "rough_and_bunker.json",
                                    "putts.json",  "empty_swings.json", "session.json",
                                    kGolfersShots};
#endif

INSTANTIATE_TEST_SUITE_P(RigScripts, ShotRoad, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<const char*>& script) {
                             // "rough_and_bunker.json" is "RoughAndBunker".
                             std::string name;
                             bool upper = true;
                             for (const char* p = script.param; *p && *p != '.'; ++p) {
                                 if (*p == '_') {
                                     upper = true;
                                     continue;
                                 }
                                 name += upper ? static_cast<char>(std::toupper(*p)) : *p;
                                 upper = false;
                             }
                             return name;
                         });

// The rig's warnings about a script reach the run and its report before anything is played:
// here a putt so slow that its club head keeps the next ball from becoming ready, and no
// flight table, so that the sensor is never started.
TEST(ShotRoadWarnings, ComeWithTheRunAndItsReport) {
    TempDir dir("shot-road-warnings");
    const auto script = dir / "slow.json";
    platform::testing::WriteFile(script,
                                 R"({"events": [{"wait": 1.0}, {"place": "putter"}, {"wait": 2.0},
                               {"hit": {"speed": 0.1}}, {"wait": 2.0}, {"place": "putter"},
                               {"wait": 2.0}, {"hit": {"speed": 2.0}}, {"wait": 2.0}]})");
    const auto cwd = std::filesystem::current_path();
    shot_road::Options options;
    options.script = script;
    options.workDir = dir / "work";
    options.flightTable = dir / "missing.bi";
    options.sensorProgram = SORVANE3_PROGRAM;
    const RoadRun run = shot_road::Play(options);
    std::filesystem::current_path(cwd);
    ASSERT_FALSE(run.problems.empty());
    EXPECT_NE(run.problems.front().find("no flight table"), std::string::npos);
    ASSERT_EQ(run.warnings.size(), 2u);
    EXPECT_NE(run.warnings[1].find("the club head of shot 1 stays in view until 15.80 s"),
              std::string::npos)
        << run.warnings[1];
    EXPECT_NE(shot_road::Describe(run).find("warning: " + run.warnings[0]), std::string::npos);
    const auto again = shot_road::FromJson(shot_road::ToJson(run));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->warnings, run.warnings);
}

#ifndef SHOT_ROAD_SESSION_ONLY
// The range plays four minutes of shots; a loaded machine takes up to twice that.
constexpr std::chrono::minutes kRangeRunLimit{13};

// The range: every club, both hands, each club's area and speeds from the slowest shot a golfer
// plays to the rig's limits. Every hit reaches the client once, nothing reaches it that was not
// played, and every hit comes with its club and values (how near they come is the accuracy
// test's: the README names the bands the range cannot hold).
class ShotRoadRange : public ShotRoadRuns, public testing::Test {};

TEST_F(ShotRoadRange, GivesTheClientEveryHitOnce) {
    const RoadRun run = Play("range.json", "range", kRangeRunLimit);
    ASSERT_TRUE(run.problems.empty()) << run.problems.front();
    ASSERT_FALSE(run.truth.empty()) << "the rig wrote no truth";
    SCOPED_TRACE(shot_road::Describe(run) + shot_road::Summary({run}));
    EXPECT_EQ(run.sensorExitCode, 0);
    EXPECT_TRUE(run.warnings.empty()) << run.warnings.front();

    const std::vector<int> clientMatch = shot_road::MatchClientShots(run);
    std::vector<int> received(run.truth.size(), 0);
    for (std::size_t c = 0; c < run.client.size(); ++c) {
        ASSERT_GE(clientMatch[c], 0) << "a shot the rig did not play, at " << run.client[c].time;
        const shot_road::TruthShot& t = run.truth[static_cast<std::size_t>(clientMatch[c])];
        SCOPED_TRACE(testing::Message() << "shot " << t.number << " " << t.club << " " << t.hand);
        ++received[static_cast<std::size_t>(clientMatch[c])];
        const SensorShotRecord& r = run.client[c].record;
        EXPECT_FALSE(t.emptySwing);
        EXPECT_EQ(r.m_clubNumber, shot_road::GolferClubNumber(t.club));
        EXPECT_GT(r.m_speed, 0);
        EXPECT_NE(r.m_speed, SHOT_NO_VALUE);
        EXPECT_NE(r.m_HAngle, SHOT_NO_VALUE);
    }
    for (std::size_t k = 0; k < run.truth.size(); ++k)
        EXPECT_EQ(received[k], run.truth[k].emptySwing ? 0 : 1) << "shot " << run.truth[k].number;
}

// The rig's clock waits for the sensor, so how busy the machine is changes nothing the client
// gets: two runs of the session (every club type, both cameras reporting) give the same values
// to the last bit, whatever ran beside them.
class ShotRoadTwice : public ShotRoadRuns, public testing::Test {};

TEST_F(ShotRoadTwice, GivesTheClientTheSameValuesForEveryShot) {
    const RoadRun first = Play("session.json", "first");
    const RoadRun second = Play("session.json", "second");
    ASSERT_TRUE(first.problems.empty()) << first.problems.front();
    ASSERT_TRUE(second.problems.empty()) << second.problems.front();
    EXPECT_EQ(first.codes, second.codes);
    ASSERT_EQ(first.client.size(), second.client.size());
    ASSERT_FALSE(first.client.empty());
    for (std::size_t k = 0; k < first.client.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "shot result " << k);
        const SensorShotRecord& a = first.client[k].record;
        const SensorShotRecord& b = second.client[k].record;
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0)
            << shot_road::Describe(first) << shot_road::Describe(second);
        EXPECT_EQ(first.client[k].flightPoints, second.client[k].flightPoints);
    }
}
#endif

}  // namespace
