/*
 * Runs one rig script against the sensor program in a child process, plays the golf client around
 * it, and collects what came out into a Run. Play writes the sensor's settings and environment,
 * opens the rig's status block and a client peer, starts the sensor, waits for its window and
 * camera answer, and then follows the script clock (the status block's script time) to send club
 * changes. After asking the sensor to close, it reads the rig's truth log, the pacing counters,
 * the client's messages and the sensor's shot folders. ToJson and FromJson store a Run;
 * MatchClientShots and MatchFolders pair results with truth shots by time for Describe,
 * AccuracyShots and Summary.
 */
#include "shot_road.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "common/sensor_types.h"
#include "golf_client_peer.h"
#include "platform/fs.h"
#include "platform/shared_memory.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_env.h"
#include "platform/winmsg.h"
#include "simulator/rig/rig_status.h"
#include "simulator/rig/sensor_view.h"
#include "simulator/rig/settings_writer.h"
#include "simulator/rig/shot_script.h"
#include "simulator/rig/timeline.h"

namespace shot_road {

namespace {

using Clock = std::chrono::steady_clock;

// The sensor's start (its toolkit, its host tuning, both camera opens) and its end (both
// capture loops and the analysis of a shot under way) take well under these, also in a
// sanitizer build on a loaded machine.
constexpr std::chrono::seconds kSensorStartLimit{60};
// Play waits this long after posting the close request before it kills the sensor.
constexpr std::chrono::seconds kSensorEndLimit{60};
// The wait for SENSOR_CAMERAS_OK once the camera query has been delivered.
constexpr std::chrono::seconds kAnswerLimit{10};
// The rig's clock waits for the sensor; it does not stand for this long unless the sensor hangs.
constexpr std::chrono::seconds kClockStandLimit{60};
// Each poll waits this long on the sensor process, so one call both paces the loop and notices
// that the sensor has ended.
constexpr std::chrono::milliseconds kLook{2};
// Script seconds the golfer waits for the last hit's result before changing clubs.
constexpr double kResultWaitSeconds = 1.5;
// The rig's status block (SORVANE_SHM_SUFFIX keeps each run's apart).
constexpr const char* kRigStatusName = "sorvane-rig-status";

using json = nlohmann::json;
namespace fs = std::filesystem;
using simulator::rig::RigStatus;

// Where the rig's script has got to, in the sensor's process: every wait of the golfer is on
// the script's clock, which the rig's paced bus stops whenever the sensor falls behind.
class ScriptClock {
  public:
    // Keeps only references: the status block and the sensor process must outlive the clock.
    ScriptClock(const RigStatus& status, platform::testing::ChildProcess& sensor)
        : m_status(status), m_sensor(sensor) {}

    // Waits until the script has played `time` seconds; false when the sensor ended or the
    // clock stood still for too long (`why` says which).
    bool WaitUntil(double time, std::string& why) {
        // A missing script time also reads as -1 below, so a script that has not started yet
        // counts as standing still from the moment of this call.
        double last = -1;
        Clock::time_point moved = Clock::now();
        for (;;) {
            const std::optional<double> now = m_status.ScriptTime();
            if (now && *now >= time) return true;
            // WaitFor returns a value only once the process has ended; until then it has simply
            // slept kLook.
            if (m_sensor.WaitFor(kLook)) {
                why = "the sensor ended before script time " + std::to_string(time) + " s";
                return false;
            }
            // Any change of the reading, including the script's first appearance, restarts the
            // stand-still timer.
            const double seen = now.value_or(-1);
            if (seen != last) {
                last = seen;
                moved = Clock::now();
            } else if (Clock::now() - moved > kClockStandLimit) {
                // The two messages tell a clock that stopped part-way from one that never showed a
                // script time at all.
                why = now ? "the rig's clock stood still at script time " + std::to_string(*now) +
                                " s"
                          : "the rig's script never started (a camera never streamed)";
                return false;
            }
        }
    }
    // Reads 0 before the script starts, so deadlines computed then start from script time 0.
    double Now() const { return m_status.ScriptTime().value_or(0); }

  private:
    const RigStatus& m_status;
    platform::testing::ChildProcess& m_sensor;
};

// One club request for the golfer to send, in script seconds.
struct ClubChange {
    double time;
    int clubNumber;
    // WaitForShotResults compares this against the client's total result count, so it counts every
    // hit since the start, not just those of the previous club.
    std::size_t hitsBefore;  // the script's hits before it
};

// The golfer asks for the club before putting a ball in its area, half a second before, each
// time the club changes, once the last hit's result is on the client's screen; the cameras
// start on the driver's number.
std::vector<ClubChange> ClubChanges(const simulator::rig::ShotScript& script) {
    // Only Wait events advance the time; Place and Hit take no script time here.
    std::vector<ClubChange> changes;
    double time = 0;
    // The cameras start on the driver, so a first Place with the driver's area asks for nothing.
    int current = GolferClubNumber("Driver");
    std::size_t hits = 0;
    for (const auto& event : script.events) {
        using Kind = simulator::rig::ScriptEvent::Kind;
        if (event.kind == Kind::Wait) time += event.seconds;
        if (event.kind == Kind::Hit) ++hits;
        if (event.kind != Kind::Place) continue;
        // The area's name goes through GolferClubNumber; an area it does not know gives -1, which
        // still counts as a change.
        const int number = GolferClubNumber(std::string(simulator::rig::Name(event.area)));
        // Example: Wait 4, Place Iron, Hit, Wait 6, Place Putter gives club 7 at 3.5 s with 0 hits
        // before, then club 12 at 9.5 s with 1 hit before; a Place at 0.2 s is clamped to 0.
        if (number != current) changes.push_back({std::max(0.0, time - 0.5), number, hits});
        current = number;
    }
    return changes;
}

// Waits until the client has received `count` shot results, or for at most `seconds` of the
// script: a shot must not be reported with the next club, and a missed shot must not hold the
// golfer up for long.
bool WaitForShotResults(const sim::client::GolfClientPeer& peer, ScriptClock& clock,
                        std::size_t count, double seconds, std::string& why) {
    // The limit is in script seconds, so time while the rig's bus holds the script still does not
    // use it up.
    const double until = clock.Now() + seconds;
    for (;;) {
        const auto messages = peer.Messages();
        // Counts every result received since the start of the run, which matches
        // ClubChange::hitsBefore.
        const auto results = std::count_if(messages.begin(), messages.end(), [](const auto& m) {
            return m.code == SENSOR_SHOT_RESULT;
        });
        // Reaching the limit also returns true: a missed result only costs the wait, and false is
        // kept for a sensor that ended or a clock that stood still.
        if (static_cast<std::size_t>(results) >= count || clock.Now() >= until) return true;
        // Steps of at most 0.01 script seconds, so a result is seen soon after it arrives without
        // overshooting the limit.
        if (!clock.WaitUntil(std::min(until, clock.Now() + 0.01), why)) return false;
    }
}

// The truth log holds one JSON object per line; lines that do not parse or are not objects are
// skipped, and missing keys take the defaults below.
std::vector<TruthShot> ReadTruth(const fs::path& file) {
    std::vector<TruthShot> shots;
    std::istringstream lines(platform::testing::ReadFile(file));
    for (std::string line; std::getline(lines, line);) {
        // Parsing with exceptions off marks bad input as discarded instead of throwing.
        const json j = json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object()) continue;
        TruthShot s;
        s.number = j.value("shot", 0);
        s.time = j.value("time", 0.0);
        s.club = j.value("club", "");
        s.hand = j.value("hand", "");
        s.emptySwing = j.value("emptySwing", false);
        s.speed = j.value("speed", 0.0);
        s.hAngle = j.value("hAngle", 0.0);
        s.vAngle = j.value("vAngle", 0.0);
        s.backSpin = j.value("backSpin", 0.0);
        s.sideSpin = j.value("sideSpin", 0.0);
        s.path = j.value("path", "");
        shots.push_back(s);
    }
    return shots;
}

// The folder's time name as script seconds, from the sensor's wall clock at script time 0.
double FolderTime(const std::string& name, std::time_t startWall, double startFraction) {
    // The name's six numbers are read as year, month, day, hour, minute and second of local time;
    // a name that does not parse gives -1, which sorts before every other folder.
    std::tm local{};
    if (std::sscanf(name.c_str(), "%d-%d-%d-%d-%d-%d", &local.tm_year, &local.tm_mon,
                    &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec) != 6)
        return -1;
    // struct tm counts years from 1900 and months from 0, while the name holds them as written.
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    // -1 lets mktime decide whether daylight saving applies.
    local.tm_isdst = -1;
    // Example: with script time 0 at whole second S plus 0.4 s, a folder named for second S+3
    // gives 3 - 0.4 = 2.6 script seconds.
    return std::difftime(std::mktime(&local), startWall) - startFraction;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The analysis logs where it found the club head before and after impact, -1 for not found.
bool PathComplete(const std::string& log) {
    // rfind takes the last such line, so the last analysis written to the log decides.
    const std::string key = "-> side spin - startX : ";
    const std::size_t at = log.rfind(key);
    if (at == std::string::npos) return false;
    int sx = -1, sy = -1, ex = -1, ey = -1;
    // All four numbers must parse and none may be -1; one missing coordinate makes the path
    // incomplete.
    return std::sscanf(log.c_str() + at,
                       "-> side spin - startX : %d, startY : %d, endX : %d, endY : %d", &sx, &sy,
                       &ex, &ey) == 4 &&
           sx != -1 && sy != -1 && ex != -1 && ey != -1;
}

std::vector<FolderInfo> ReadFolders(const fs::path& data, std::time_t startWall,
                                    double startFraction) {
    std::vector<FolderInfo> folders;
    std::error_code error;
    // A data folder that cannot be listed gives no folders rather than a problem.
    auto entries = platform::fs::ListDirectory(data, error);
    if (!entries) return folders;
    for (const auto& entry : *entries) {
        // Only subfolders are shot folders, and club_path is left out.
        if (entry.type != platform::fs::EntryType::kDirectory || entry.name == "club_path")
            continue;
        FolderInfo f;
        f.name = entry.name;
        // A name with neither marker gets an empty camera and matches no camera check later.
        f.camera = f.name.find("(TopMain)") != std::string::npos   ? "TopMain"
                   : f.name.find("(TopSide)") != std::string::npos ? "TopSide"
                                                                   : "";
        f.time = FolderTime(f.name, startWall, startFraction);
        // Each flag comes from the folder's own log.txt, looked up by fixed log phrases.
        const std::string log = platform::testing::ReadFile(data / entry.name / "log.txt");
        f.resultLogged = log.find("-> result - m_speed : ") != std::string::npos;
        f.rightHandPutt = log.find("-> Putting - Right Hands Use Cam2") != std::string::npos;
        f.pathComplete = PathComplete(log);
        // Order matters: a name ending in (fps)--- also ends in ---, so the fps case is tested
        // first.
        if (EndsWith(f.name, "(fps)---"))
            f.outcome = "fps";
        else if (EndsWith(f.name, "---"))
            f.outcome = "none";
        else if (f.name.find("(S ") != std::string::npos && EndsWith(f.name, ")"))
            f.outcome = "measured";
        else
            f.outcome = "open";
        folders.push_back(f);
    }
    // std::sort is not stable, so folders with equal times may come out in any order.
    std::sort(folders.begin(), folders.end(),
              [](const FolderInfo& a, const FolderInfo& b) { return a.time < b.time; });
    return folders;
}

// `times`: the script time at which each message arrived.
std::vector<ClientShot> ClientShots(const std::vector<sim::client::ReceivedMessage>& messages,
                                    const std::vector<double>& times,
                                    std::vector<std::uint64_t>& codes) {
    // codes gets every message code in arrival order and is appended to, not cleared.
    std::vector<ClientShot> shots;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        codes.push_back(m.code);
        // Each shot result starts a client shot, timed by its arrival entry; a message index
        // beyond the arrival times gets 0.
        if (m.code == SENSOR_SHOT_RESULT) {
            ClientShot shot;
            shot.time = i < times.size() ? times[i] : 0;
            // The record is copied only when the payload has exactly its size; otherwise the shot
            // keeps a default record.
            if (m.payload.size() == sizeof shot.record)
                std::memcpy(&shot.record, m.payload.data(), sizeof shot.record);
            shots.push_back(shot);
        } else if (m.code == SENSOR_TRAJECTORY && !shots.empty() && !shots.back().flightPoints) {
            shots.back().flightPoints = static_cast<int>(m.lParam);
            shots.back().flightNonZero =
                std::any_of(m.payload.begin(), m.payload.end(), [](std::uint8_t b) { return b; });
        }
    }
    return shots;
}

// Gives no entries when the rig never wrote its status block, otherwise two: index 0 is the main
// camera, 1 the side camera.
std::vector<CameraPacing> PacingOf(const RigStatus& status) {
    std::vector<CameraPacing> pacing;
    if (!status.Written()) return pacing;
    const simulator::rig::RigStatusBlock& block = status.Block();
    for (int k = 0; k < 2; ++k) {
        const simulator::rig::RigCameraStatus& c = block.cameras[k];
        CameraPacing p;
        p.camera = k == 0 ? "main" : "side";
        p.productId = static_cast<int>(c.productId.load());
        p.framesSent = c.framesSent.load();
        p.framesDropped = c.framesDropped.load();
        p.framesLate = c.framesLate.load();
        p.lostOnBus = c.lostOnBus.load();
        p.lostInQueue = c.lostInQueue.load();
        p.giveUps = c.giveUps.load();
        // Nanoseconds to milliseconds: 2,500,000 ns gives 2.5 ms.
        p.longestWaitMs = static_cast<double>(c.longestWaitNs.load()) / 1e6;
        pacing.push_back(p);
    }
    return pacing;
}

// Anything set already stays: the caller's choice wins.
void DefaultEnv(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 0);
}

}  // namespace

// Failures before the sensor starts return at once with a problem; failures after it only add
// problems, so the sensor is still closed and everything it left is still collected.
Run Play(const Options& options) {
    Run run;
    run.script = options.script.filename().string();
    std::error_code error;
    fs::create_directories(options.workDir, error);
    // The paths are made absolute before the working directory changes below, so relative options
    // keep meaning paths from the caller's directory.
    const fs::path work = fs::absolute(options.workDir, error);
    const fs::path script = fs::absolute(options.script, error);
    const fs::path flightTable = fs::absolute(options.flightTable, error);
    const fs::path sensorProgram = fs::absolute(options.sensorProgram, error);
    const fs::path sensorLog =
        options.sensorLog.empty() ? fs::path() : fs::absolute(options.sensorLog, error);

    // A script that does not load reports its first error, or unreadable when no error was given.
    auto load = simulator::rig::LoadShotScript(script);
    if (!load.script) {
        run.problems.push_back("script " + script.string() + ": " +
                               (load.errors.empty() ? "unreadable" : load.errors.front()));
        return run;
    }
    const auto geometry = load.script->Geometry();
    auto timeline = simulator::rig::Timeline::Make(*load.script, geometry.layout);
    if (!timeline.timeline) {
        run.problems.push_back("script " + script.string() + ": " +
                               (timeline.errors.empty() ? "no timeline" : timeline.errors.front()));
        return run;
    }
    // Play waits until this script time plus the settle time before closing the sensor.
    run.duration = timeline.timeline->Duration();
    run.warnings = std::move(timeline.warnings);
    for (auto& w : simulator::rig::ViewWarnings(*timeline.timeline, geometry))
        run.warnings.push_back(std::move(w));

    // The sensor's installation: its settings for the rig, the flight table, and its working
    // directory as the process's own (the fault log and the reference images live there).
    if (std::string problem = simulator::rig::WriteSettings(work, geometry); !problem.empty()) {
        run.problems.push_back(problem);
        return run;
    }
    // The child inherits this directory as its own; it stays changed for this process after Play
    // returns.
    fs::current_path(work, error);
    if (!fs::is_regular_file(flightTable, error)) {
        run.problems.push_back("no flight table at " + flightTable.string());
        return run;
    }

    // Everything this run touches stays inside its working directory.
    const fs::path truthLog = work / "rig_truth.jsonl";
    // These three keep any value the caller set, while the rig's own variables below are always
    // overwritten; all are set before the sensor starts so that it inherits them.
    DefaultEnv("SORVANE_WINDOW_DIR", (work / "windows").string());
    DefaultEnv("OCELLAN_REGISTRY_DIR", (work / "registry").string());
    DefaultEnv("SORVANE_SHM_SUFFIX", platform::testing::UniqueShmSuffix());
    ::setenv("OCELLAN_USB", "sim", 1);
    ::setenv("OCELLAN_SIM_RIG", script.c_str(), 1);
    ::setenv("OCELLAN_SIM_RIG_TRUTH", truthLog.c_str(), 1);
    ::setenv(simulator::rig::kRigStatusVariable, kRigStatusName, 1);
    // The sensor's window on a screen only where there is one.
    if (!::getenv("DISPLAY") && !::getenv("WAYLAND_DISPLAY"))
        DefaultEnv("QT_QPA_PLATFORM", "offscreen");
    // The sensor loads the flight table from its working directory.
    fs::copy_file(flightTable, work / "data.bi", fs::copy_options::overwrite_existing, error);

    // Created before the sensor starts, under the name just put in the environment; it is the
    // source of every script time this run reads.
    const std::unique_ptr<RigStatus> status = RigStatus::Create(kRigStatusName, error);
    if (!status) {
        run.problems.push_back("the rig's status block: " + error.message());
        return run;
    }
    // The script time at which each message reached the client, by its index.
    std::mutex arrivalMutex;
    std::vector<double> arrivals;
    sim::client::PeerOptions peerOptions;
    peerOptions.onMessage = [&](const sim::client::ReceivedMessage&) {
        const double now = status->ScriptTime().value_or(0);
        std::lock_guard lock(arrivalMutex);
        arrivals.push_back(now);
    };
    // The peer must be running before the camera query, since SENSOR_CAMERAS_OK is awaited through
    // it.
    auto peer = sim::client::GolfClientPeer::Start(peerOptions, error);
    if (!peer) {
        run.problems.push_back("golf-client peer: " + error.message());
        return run;
    }

    // The caller's hook runs with the environment, status block and peer ready, just before the
    // sensor is launched.
    if (options.beforeSensor) options.beforeSensor();
    // The sensor program itself, in its working directory.
    platform::testing::ChildProcess sensor(sensorProgram.string(), {}, sensorLog);
    if (!sensor.Started()) {
        run.problems.push_back("cannot start " + sensorProgram.string());
        return run;
    }
    ScriptClock clock(*status, sensor);
    // The answer to the client's camera query comes once the window's start-up has run.
    const Clock::time_point startDeadline = Clock::now() + kSensorStartLimit;
    // Polls until the window shows up, the start limit passes or the sensor ends; the query is
    // sent in every case and reports for itself whether it was delivered.
    while (!platform::winmsg::FindWindow(SENSOR_WINDOW_TITLE) && Clock::now() < startDeadline &&
           !sensor.WaitFor(kLook))
        ;
    const auto query = sim::client::SendRequest(
        {sim::client::PeerRequest::Mode::Send, SENSOR_CLIENT_MESSAGE, SENSOR_CAMERA_QUERY, 0},
        kSensorStartLimit);
    // These problems do not return: the sensor is still closed and its output gathered below.
    if (!query.delivered) {
        run.problems.push_back("the sensor's window did not answer");
    } else if (!peer->WaitForCode(SENSOR_CAMERAS_OK, kAnswerLimit)) {
        run.problems.push_back("the sensor's cameras did not both open");
    }

    // The caller's side task runs only when start-up went well; it gets the script clock and this
    // flag, which is set and joined before the sensor is closed.
    std::atomic<bool> stopMeanwhile{false};
    std::thread meanwhile;
    if (options.meanwhile && run.problems.empty()) {
        meanwhile = std::thread(
            [&] { options.meanwhile([&status] { return status->ScriptTime(); }, stopMeanwhile); });
    }
    std::string why;
    // Script time 0 comes only once the cameras stream; a problem here skips the club changes.
    if (run.problems.empty() && !clock.WaitUntil(0, why)) run.problems.push_back(why);
    // Within the rig's status updates of script time 0.
    const std::vector<CameraPacing> atScriptStart = PacingOf(*status);
    if (run.problems.empty()) {
        // For each change: wait for its time, then up to kResultWaitSeconds for the results of
        // every earlier hit, then ask for the club; any failure ends the loop with why set.
        for (const ClubChange& change : ClubChanges(*load.script)) {
            if (!clock.WaitUntil(change.time, why) ||
                !WaitForShotResults(*peer, clock, change.hitsBefore, kResultWaitSeconds, why))
                break;
            sim::client::SendRequest({sim::client::PeerRequest::Mode::Send, SENSOR_CLIENT_MESSAGE,
                                      SENSOR_SET_CLUB, change.clubNumber});
        }
        // With no failure so far, waits through the script and the settle time so the last shot's
        // results and folders arrive.
        if (why.empty()) clock.WaitUntil(run.duration + options.settleSeconds, why);
        if (!why.empty()) run.problems.push_back(why);
    }
    stopMeanwhile = true;
    if (meanwhile.joinable()) meanwhile.join();
    sim::client::SendRequest(
        {sim::client::PeerRequest::Mode::Post, SENSOR_CLIENT_MESSAGE, SENSOR_CLOSE, 0});
    // A sensor that has not ended by the limit is killed; one that ends with a non-zero code is a
    // problem as well.
    const std::optional<int> exit = sensor.WaitFor(kSensorEndLimit);
    if (!exit) {
        sensor.Kill();
        run.problems.push_back("the sensor did not end on the client's close request");
    } else {
        run.sensorExitCode = *exit;
        if (*exit != 0) run.problems.push_back("the sensor ended with " + std::to_string(*exit));
    }

    run.truth = ReadTruth(truthLog);
    run.pacing = PacingOf(*status);
    // Cameras are matched by name; when the block was not yet written at script start the snapshot
    // is empty and droppedBeforeScript keeps its default.
    for (CameraPacing& camera : run.pacing)
        for (const CameraPacing& start : atScriptStart)
            if (start.camera == camera.camera) camera.droppedBeforeScript = start.framesDropped;
    // The folders carry the sensor's wall clock, which in paced mode runs with the bus.
    const std::int64_t startNs = status->WallAtScriptStartNs().value_or(0);
    // The start is split into whole seconds for FolderTime's mktime comparison and the fraction
    // left over, which FolderTime subtracts.
    const auto wallStart = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(startNs)));
    const std::time_t startWall = std::chrono::system_clock::to_time_t(wallStart);
    const double startFraction =
        std::chrono::duration<double>(wallStart - std::chrono::system_clock::from_time_t(startWall))
            .count();
    const auto messages = peer->Messages();
    // No message is handled after this: the arrival times are all there.
    peer.reset();
    run.client = ClientShots(messages, arrivals, run.codes);
    // Shot folders are read from the data folder under the sensor's working directory.
    run.folders = ReadFolders(work / "data", startWall, startFraction);
    // The sensor never removes the client block; this run's goes with the run.
    platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, error);
    return run;
}

// ClubChanges feeds area names in here; any other name gives -1.
int GolferClubNumber(const std::string& club) {
    if (club == "Driver") return 0;
    if (club == "Iron") return 7;
    if (club == "Rough") return 8;
    if (club == "Bunker") return 10;
    if (club == "Putter") return 12;
    return -1;
}

namespace {

// Only these record fields are stored; RecordFrom reads the same keys, so other fields come back
// zero.
json RecordJson(const SensorShotRecord& r) {
    return {{"clubNumber", r.m_clubNumber},
            {"clubType", r.m_clubType},
            {"clubPath", r.m_clubPath},
            {"HAngle", r.m_HAngle},
            {"VAngle", r.m_VAngle},
            {"speed", r.m_speed},
            {"derivedSpeed", r.m_derivedSpeed},
            {"backSpin", r.m_backSpin},
            {"sideSpin", r.m_sideSpin}};
}

SensorShotRecord RecordFrom(const json& j) {
    // Zero-initialised so fields absent from the JSON, or not stored at all, are zero.
    SensorShotRecord r{};
    r.m_clubNumber = j.value("clubNumber", 0);
    r.m_clubType = j.value("clubType", 0);
    r.m_clubPath = j.value("clubPath", 0);
    r.m_HAngle = j.value("HAngle", 0.0f);
    r.m_VAngle = j.value("VAngle", 0.0f);
    r.m_speed = j.value("speed", 0.0f);
    r.m_derivedSpeed = j.value("derivedSpeed", 0.0f);
    r.m_backSpin = j.value("backSpin", 0.0f);
    r.m_sideSpin = j.value("sideSpin", 0.0f);
    return r;
}

}  // namespace

// Key names must match FromJson's; flightNonZero is not stored, so a loaded run always has its
// default.
std::string ToJson(const Run& run) {
    json j;
    j["script"] = run.script;
    j["duration"] = run.duration;
    j["truth"] = json::array();
    for (const TruthShot& s : run.truth)
        j["truth"].push_back({{"shot", s.number},
                              {"time", s.time},
                              {"club", s.club},
                              {"hand", s.hand},
                              {"emptySwing", s.emptySwing},
                              {"speed", s.speed},
                              {"hAngle", s.hAngle},
                              {"vAngle", s.vAngle},
                              {"backSpin", s.backSpin},
                              {"sideSpin", s.sideSpin},
                              {"path", s.path}});
    j["client"] = json::array();
    for (const ClientShot& c : run.client) {
        json shot = {{"time", c.time}, {"record", RecordJson(c.record)}};
        // Written only when present, so FromJson's contains check gives an absent trajectory back
        // as empty.
        if (c.flightPoints) shot["flightPoints"] = *c.flightPoints;
        j["client"].push_back(shot);
    }
    j["sensorExitCode"] = run.sensorExitCode;
    j["codes"] = run.codes;
    j["folders"] = json::array();
    for (const FolderInfo& f : run.folders)
        j["folders"].push_back({{"name", f.name},
                                {"camera", f.camera},
                                {"time", f.time},
                                {"resultLogged", f.resultLogged},
                                {"rightHandPutt", f.rightHandPutt},
                                {"pathComplete", f.pathComplete},
                                {"outcome", f.outcome}});
    j["pacing"] = json::array();
    for (const CameraPacing& p : run.pacing)
        j["pacing"].push_back({{"camera", p.camera},
                               {"productId", p.productId},
                               {"framesSent", p.framesSent},
                               {"framesDropped", p.framesDropped},
                               {"framesLate", p.framesLate},
                               {"lostOnBus", p.lostOnBus},
                               {"lostInQueue", p.lostInQueue},
                               {"giveUps", p.giveUps},
                               {"longestWaitMs", p.longestWaitMs},
                               {"droppedBeforeScript", p.droppedBeforeScript}});
    j["problems"] = run.problems;
    j["warnings"] = run.warnings;
    return j.dump(1);
}

// Returns nothing only when the text is not a JSON object; missing keys take defaults, while a key
// of the wrong type makes nlohmann's value or get throw.
std::optional<Run> FromJson(const std::string& text) {
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    Run run;
    run.script = j.value("script", "");
    run.duration = j.value("duration", 0.0);
    for (const json& s : j.value("truth", json::array()))
        run.truth.push_back({s.value("shot", 0), s.value("time", 0.0), s.value("club", ""),
                             s.value("hand", ""), s.value("emptySwing", false),
                             s.value("speed", 0.0), s.value("hAngle", 0.0), s.value("vAngle", 0.0),
                             s.value("backSpin", 0.0), s.value("sideSpin", 0.0),
                             s.value("path", "")});
    for (const json& c : j.value("client", json::array())) {
        ClientShot shot;
        shot.time = c.value("time", 0.0);
        shot.record = RecordFrom(c.value("record", json::object()));
        if (c.contains("flightPoints")) shot.flightPoints = c["flightPoints"].get<int>();
        run.client.push_back(shot);
    }
    // -1 stands for a run stored without an exit code.
    run.sensorExitCode = j.value("sensorExitCode", -1);
    run.codes = j.value("codes", std::vector<std::uint64_t>{});
    for (const json& f : j.value("folders", json::array()))
        run.folders.push_back({f.value("name", ""), f.value("camera", ""), f.value("time", 0.0),
                               f.value("resultLogged", false), f.value("rightHandPutt", false),
                               f.value("pathComplete", false), f.value("outcome", "")});
    for (const json& p : j.value("pacing", json::array()))
        run.pacing.push_back(
            {p.value("camera", ""), p.value("productId", 0),
             p.value("framesSent", std::uint64_t{0}), p.value("framesDropped", std::uint64_t{0}),
             p.value("framesLate", std::uint64_t{0}), p.value("lostOnBus", std::uint64_t{0}),
             p.value("lostInQueue", std::uint64_t{0}), p.value("giveUps", std::uint64_t{0}),
             p.value("longestWaitMs", 0.0), p.value("droppedBeforeScript", std::uint64_t{0})});
    run.problems = j.value("problems", std::vector<std::string>{});
    run.warnings = j.value("warnings", std::vector<std::string>{});
    return run;
}

namespace {

// The shot whose impact `time` follows within the window (it may come a little early: the club
// enters the trigger window before impact), nearest first.
int MatchTime(const Run& run, double time, double early, double window) {
    // Example with truth shots at 10.0 and 12.0 s, early 0.3, window 2: time 11.9 gives distances
    // 1.9 and -0.1, both allowed, so the 12.0 s shot wins; time 9.6 is 0.4 s early for the first
    // and matches none.
    int best = -1;
    double bestDistance = 0;
    for (std::size_t k = 0; k < run.truth.size(); ++k) {
        const double d = time - run.truth[k].time;
        if (d < -early || d > window) continue;
        // The strict comparison keeps the earlier shot on a tie; nothing stops several times
        // matching the same shot.
        if (best < 0 || std::fabs(d) < bestDistance) {
            best = static_cast<int>(k);
            bestDistance = std::fabs(d);
        }
    }
    return best;
}

}  // namespace

std::vector<int> MatchClientShots(const Run& run, double window) {
    std::vector<int> match;
    // A result may come up to 0.3 s before the truth's impact time.
    for (const ClientShot& c : run.client) match.push_back(MatchTime(run, c.time, 0.3, window));
    return match;
}

std::vector<int> MatchFolders(const Run& run, double window) {
    // A time name counts whole seconds: the shot lies up to a second after it.
    std::vector<int> match;
    // 1.3 s early: a folder named up to a whole second before the shot, plus the 0.3 s of early
    // trigger.
    for (const FolderInfo& f : run.folders) match.push_back(MatchTime(run, f.time, 1.3, window));
    return match;
}

std::string Describe(const Run& run) {
    std::ostringstream out;
    // Each formatted line is cut at 511 characters.
    char line[512];
    out << "== " << run.script << " (" << run.truth.size() << " shots, " << run.duration << " s)\n";
    for (const std::string& p : run.problems) out << "   problem: " << p << "\n";
    for (const std::string& w : run.warnings) out << "   warning: " << w << "\n";
    out << "   the client received " << run.codes.size() << " messages:";
    for (const std::uint64_t code : run.codes) out << " " << code;
    out << "\n";
    const std::vector<int> clientMatch = MatchClientShots(run);
    const std::vector<int> folderMatch = MatchFolders(run);
    // One block per truth shot: the truth values, every client shot matched to it and every folder
    // matched to it.
    for (std::size_t k = 0; k < run.truth.size(); ++k) {
        const TruthShot& t = run.truth[k];
        std::snprintf(line, sizeof line, "shot %d at %.2f s: %s, %s-handed%s\n", t.number, t.time,
                      t.club.c_str(), t.hand.c_str(), t.emptySwing ? ", empty swing" : "");
        out << line;
        if (!t.emptySwing) {
            std::snprintf(line, sizeof line,
                          "  truth   speed %6.2f  H %6.2f  V %6.2f  back %7.1f  side %7.1f  %s\n",
                          t.speed, t.hAngle, t.vAngle, t.backSpin, t.sideSpin, t.path.c_str());
            out << line;
        }
        bool any = false;
        for (std::size_t c = 0; c < run.client.size(); ++c) {
            if (clientMatch[c] != static_cast<int>(k)) continue;
            any = true;
            const SensorShotRecord& r = run.client[c].record;
            // The temporary flight text lives until the end of the snprintf call, so its c_str
            // stays valid for it.
            std::snprintf(
                line, sizeof line,
                "  client  speed %6.2f  H %6.2f  V %6.2f  back %7.1f  side %7.1f  %s"
                "  (club type %d, derived %.2f, %s)  at %.2f s\n",
                r.m_speed, r.m_HAngle, r.m_VAngle, r.m_backSpin, r.m_sideSpin,
                ClubPathText(r.m_clubPath) ? ClubPathText(r.m_clubPath) : "none", r.m_clubType,
                r.m_derivedSpeed,
                run.client[c].flightPoints
                    ? ("flight " + std::to_string(*run.client[c].flightPoints) + " points").c_str()
                    : "no flight",
                run.client[c].time);
            out << line;
        }
        if (!any) out << "  client  nothing received\n";
        for (std::size_t f = 0; f < run.folders.size(); ++f)
            if (folderMatch[f] == static_cast<int>(k))
                out << "  folder  data/" << run.folders[f].name << "\n";
    }
    // Client shots no truth shot claims are listed after all shots.
    for (std::size_t c = 0; c < run.client.size(); ++c)
        if (clientMatch[c] < 0) {
            std::snprintf(line, sizeof line, "unmatched client shot at %.2f s, speed %.2f\n",
                          run.client[c].time, run.client[c].record.m_speed);
            out << line;
        }
    out << "folders under data (" << run.folders.size() << "):\n";
    for (const FolderInfo& f : run.folders) out << "  " << f.name << "\n";
    out << DescribePacing(run);
    return out.str();
}

// One line per camera; the loss a live camera would have had is lostOnBus plus lostInQueue, and
// the product id prints as four hex digits.
std::string DescribePacing(const Run& run) {
    std::ostringstream out;
    char line[512];
    for (const CameraPacing& p : run.pacing) {
        std::snprintf(line, sizeof line,
                      "%s camera (%04X): %llu frames sent; a live camera would have lost %llu "
                      "(%llu on the bus, %llu in the library's queue), longest wait for the "
                      "sensor %.1f ms%s",
                      p.camera.c_str(), p.productId, static_cast<unsigned long long>(p.framesSent),
                      static_cast<unsigned long long>(p.lostOnBus + p.lostInQueue),
                      static_cast<unsigned long long>(p.lostOnBus),
                      static_cast<unsigned long long>(p.lostInQueue), p.longestWaitMs,
                      p.giveUps > 0 ? ", " : "");
        out << line;
        // The comma printed at the end of the format line leads into this count, e.g. ", 3 waits
        // given up".
        if (p.giveUps > 0) out << p.giveUps << " waits given up";
        // The bus counters appear only when one of them is non-zero.
        if (p.framesDropped + p.framesLate > 0)
            out << "; lost on the bus: " << p.framesDropped << " replaced or dropped, "
                << p.framesLate << " late";
        out << "\n";
    }
    return out.str();
}

}  // namespace shot_road

namespace shot_road {

namespace {

// The main camera measures the shot the client receives, and names its club path.
bool MainFolderHasCompletePath(const Run& run, const std::vector<int>& folderMatch, int shot) {
    // Checks the main camera's folders matched to the same truth shot; one with a complete path
    // suffices.
    for (std::size_t f = 0; f < run.folders.size(); ++f)
        if (folderMatch[f] == shot && run.folders[f].camera == "TopMain" &&
            run.folders[f].pathComplete)
            return true;
    return false;
}

}  // namespace

// One entry per truth shot that is not an empty swing, reported or not.
std::vector<simulator::tools::AccuracyShot> AccuracyShots(const Run& run) {
    std::vector<simulator::tools::AccuracyShot> shots;
    const std::vector<int> match = MatchClientShots(run);
    const std::vector<int> folderMatch = MatchFolders(run);
    for (std::size_t k = 0; k < run.truth.size(); ++k) {
        const TruthShot& t = run.truth[k];
        if (t.emptySwing) continue;
        simulator::tools::AccuracyShot a;
        a.club = t.club;
        a.truthSpeed = t.speed;
        a.truthH = t.hAngle;
        a.truthV = t.vAngle;
        // Path truth as 1 for in-to-out, -1 for out-to-in, 0 for anything else.
        a.truthPath = t.path == "in-to-out" ? 1 : t.path == "out-to-in" ? -1 : 0;
        a.leftHanded = t.hand == "left";
        // found ends on the last matching client shot; count decides whether it is used.
        int found = -1, count = 0;
        for (std::size_t c = 0; c < match.size(); ++c)
            if (match[c] == static_cast<int>(k)) {
                found = static_cast<int>(c);
                ++count;
            }
        // A hit reported twice is as wrong as one never reported.
        if (count == 1) {
            const SensorShotRecord& r = run.client[static_cast<std::size_t>(found)].record;
            a.reported = true;
            a.speed = r.m_speed;
            a.hAngle = r.m_HAngle;
            a.vAngle = r.m_VAngle;
            // The reported path is kept only when the main camera's folder shows the club head
            // both before and after impact; otherwise a.path keeps its default.
            if (MainFolderHasCompletePath(run, folderMatch, static_cast<int>(k)))
                a.path = ClubPathText(r.m_clubPath) ? ClubPathText(r.m_clubPath) : "";
            a.backSpin = r.m_backSpin;
            a.sideSpin = r.m_sideSpin;
        }
        shots.push_back(a);
    }
    return shots;
}

// Pools the accuracy shots of every run before summarising, so the table is per club type across
// all runs.
std::string Summary(const std::vector<Run>& runs) {
    std::vector<simulator::tools::AccuracyShot> shots;
    for (const Run& run : runs) {
        const auto more = AccuracyShots(run);
        shots.insert(shots.end(), more.begin(), more.end());
    }
    return "What the golf client received against the rig's truth, per club type.\n" +
           simulator::tools::AccuracyTable(simulator::tools::SummariseAccuracy(shots));
}

}  // namespace shot_road
