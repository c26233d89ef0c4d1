/*
 * Stands in for the shot analysis on the golf rig, so that a timeline of scripted shots decides
 * each camera's result instead of its frames. Start sets the time origin, and until it runs
 * ProcessFrame does nothing. Each later call measures the seconds since that origin and moves the
 * calling camera's own cursor through the timeline. Analyse writes the scripted strike into the
 * camera's shot fields and logs into a fresh data folder. For the main camera's non-putter shots
 * it waits briefly for the side camera's values before CorrectAndHandOff.
 */
#include "rig_shot_standin.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "platform/fs.h"
#include "shot_sensing/main_camera.h"
#include "shot_sensing/sensor_helpers.h"
#include "shot_sensing/shot_handoff.h"
#include "shot_sensing/side_shot_block.h"

namespace shot_road {

namespace {

namespace fs = platform::fs;
using simulator::rig::ClubPath;
using simulator::rig::Hand;
using simulator::rig::Shot;

constexpr int kBurstLength = 30;
// The side camera publishes within a frame or two of the main camera's trigger, later on a
// loaded machine.
constexpr auto kPartnerWait = std::chrono::seconds(2);
// With the 2 s partner wait, this allows about 1000 polls at most.
constexpr auto kPartnerPoll = std::chrono::milliseconds(2);
// The parallax of the two views that the corrections turn into the vertical angle.
constexpr double kParallaxPerDegree = 1.8;

// ./data/(time name)(TopMain) or (TopSide) of the camera's working directory, with its log; a
// name taken already gets "_2", "_3" ...
class StandInFolder final : public HandOffOutput {
  public:
    explicit StandInFolder(const CMainCamera& camera)
        : m_root(fs::JoinPath({camera.m_workDir, "data"})) {
        char name[128];
        FormatTimestamp(name, camera.m_sensorType == SENSOR_TOP_MAIN ? "TopMain" : "TopSide");
        std::error_code error;
        fs::CreateDirectory(m_root, error);
        fs::CreateDirectory(fs::JoinPath({m_root, "club_path"}), error);
        // The first attempt is the plain name, then name_2 up to name_99; the first directory that
        // is created ends the loop.
        for (int attempt = 1; attempt < 100; ++attempt) {
            m_name = attempt == 1 ? name : std::string(name) + "_" + std::to_string(attempt);
            if (fs::CreateDirectory(Path(), error)) break;
        }
    }

    void Line(const char* line) override {
        WriteLog(fs::JoinPath({Path(), "log.txt"}).c_str(), line, 0);
    }
    // The analysis writes "shot.ini"; the stand-in has no burst to describe.
    void ShotIni() override {}
    void Move(const char* suffix) override {
        std::error_code error;
        // m_name changes only when the rename worked, so later lines still go to a folder that
        // exists.
        if (fs::RenameNoReplace(Path(), Path() + suffix, error)) m_name += suffix;
    }

  private:
    std::string Path() const { return fs::JoinPath({m_root, m_name}); }

    std::string m_root;
    std::string m_name;
};

// For example, an in-to-out strike with sideSpin 300 gives CLUB_PATH_IN_OUT_SLICE, and with
// sideSpin 0 it gives CLUB_PATH_IN_OUT_DRAW; a square path falls through to slice or hook.
int ClubPathOf(const simulator::rig::Strike& strike) {
    const bool right = strike.sideSpin > 0;  // the ball curves right
    switch (strike.path) {
        case ClubPath::InToOut:
            return right ? CLUB_PATH_IN_OUT_SLICE : CLUB_PATH_IN_OUT_DRAW;
        case ClubPath::OutToIn:
            return right ? CLUB_PATH_OUT_IN_FADE : CLUB_PATH_OUT_IN_HOOK;
        case ClubPath::Square:
            break;
    }
    return right ? CLUB_PATH_SLICE : CLUB_PATH_HOOK;
}

}  // namespace

RigShotStandIn::RigShotStandIn(const simulator::rig::Timeline& timeline) : m_timeline(timeline) {}

void RigShotStandIn::Start(Clock::time_point origin) {
    // The origin is kept as clock ticks, which ProcessFrame turns back into a Clock::duration.
    m_origin = origin.time_since_epoch().count();
    m_started = true;
}

int RigShotStandIn::ProcessFrame(CMainCamera& camera) {
    if (!m_started) return 1;
    const double time = std::chrono::duration<double>(Clock::now().time_since_epoch() -
                                                      Clock::duration(m_origin.load()))
                            .count();
    // The main camera uses cursor 0 and any other sensor type uses cursor 1, so each camera takes
    // every scripted shot once on its own.
    std::size_t& next = m_next[camera.m_sensorType == SENSOR_TOP_MAIN ? 0 : 1];
    const auto& shots = m_timeline.Shots();
    // Only one shot is taken per frame, so two shots that are both due are analysed on two frames
    // in a row.
    if (next < shots.size() && shots[next].time <= time) Analyse(camera, shots[next++]);
    return 1;
}

void RigShotStandIn::Analyse(CMainCamera& camera, const Shot& shot) {
    StandInFolder folder(camera);
    const bool main = camera.m_sensorType == SENSOR_TOP_MAIN;
    const int club = static_cast<int>(shot.club);
    // The club-area detection would have found the ball in this club's area.
    camera.m_clubType = club;
    // An empty swing keeps the club type but sets no values, and its folder gets the "---" suffix.
    if (shot.emptySwing) {
        folder.Line("-> Empty Swing <-\n");
        folder.Move("---");
        return;
    }
    const int hand = shot.hand == Hand::Right ? 1 : 0;
    // A right-handed putt gives the main camera no values; the line records that the side camera's
    // are used instead.
    if (main && club == CLUB_PUTTER && hand == 1) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "-> Putting - Right Hands Use Cam2 - HAngleTopSide : %f, speedTopSide : %f "
                      "<-\n",
                      SHOT_NO_VALUE, SHOT_NO_VALUE);
        folder.Line(line);
        folder.Move("---");
        return;
    }

    const simulator::rig::Strike& strike = shot.strike;
    camera.m_speed = static_cast<float>(strike.speed);
    // Each view sees half the parallax, to its own side of the true direction.
    const double parallax = strike.vAngle / kParallaxPerDegree / 2;
    camera.m_HAngle =
        static_cast<float>(main ? strike.hAngle + parallax : strike.hAngle - parallax);
    camera.m_VAngle = 0;
    camera.m_backSpin = 0;
    camera.m_sideSpin = static_cast<float>(strike.sideSpin);
    camera.m_clubPath = ClubPathOf(strike);
    camera.m_ballAreaForHAngle = camera.m_foundBallArea;
    // If the found ball's area has no positive x or y, a fixed 20 by 20 area at (150, 200) is
    // used.
    if (camera.m_ballAreaForHAngle.m_x <= 0 || camera.m_ballAreaForHAngle.m_y <= 0)
        camera.m_ballAreaForHAngle.Set(150, 200, 20, 20);
    // The club-path pictures: burst frame 0 alone.
    camera.m_balls[1].m_ball.m_speed = SHOT_NO_VALUE;

    MeasuredShot measured;
    measured.clubType = club;
    measured.burstLength = kBurstLength;
    measured.hand = hand;
    if (main && club != CLUB_PUTTER) {
        SideShotValues side;
        const auto until = Clock::now() + kPartnerWait;
        // The wait ends when the side block is complete, after 2 s, or when capture stops; in the
        // last two cases side keeps its constructed values.
        while (!g_sideShotBlock.TakeIfComplete(side) && Clock::now() < until && camera.m_runCapture)
            std::this_thread::sleep_for(kPartnerPoll);
        measured.sideHAngle = side.HAngle;
        measured.sideSpeed = side.speed;
    }
    CorrectAndHandOff(camera, measured, CorrectionSettings::Of(camera), folder);
}

}  // namespace shot_road
