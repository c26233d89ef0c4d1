#pragma once
// The shot road end to end on the simulated rig: the sensor program Sorvane3 itself, started
// in a working folder prepared for the rig (its settings files, the flight table), on the
// simulated bus with the rig playing one shot script in front of its two cameras; the
// golf-client peer recording, asking for each club as a golfer would, and closing the sensor
// with the client's close request at the end. What the client received, the rig's truth and
// the shot folders left under "data" make one run.
//
// The program "shot-road" plays a script and writes the run as JSON; the end-to-end test and
// the demo start it once per script.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "simulator/tools/shot_accuracy.h"
#include "sorvane/client_link.h"

namespace shot_road {

struct TruthShot {
    int number = 0;
    double time = 0;   // script seconds of impact
    std::string club;  // "Driver" ...
    std::string hand;  // "right", "left"
    bool emptySwing = false;
    double speed = 0, hAngle = 0, vAngle = 0, backSpin = 0, sideSpin = 0;
    std::string path;
};

// A SENSOR_SHOT_RESULT the client received, with the flight that followed it.
struct ClientShot {
    double time = 0;  // script seconds, as near as the run can tell
    SensorShotRecord record{};
    std::optional<int> flightPoints;  // the SENSOR_TRAJECTORY after it, if any
    bool flightAllZeroBeyondCount = true;
    bool flightNonZero = false;  // the flight's points as the client read them hold a value
};

struct FolderInfo {
    std::string name;
    std::string camera;          // "TopMain", "TopSide"
    double time = 0;             // script seconds of its time name
    bool resultLogged = false;   // its log holds the hand-off's result line
    bool rightHandPutt = false;  // its log says the side camera reports this putt
    bool pathComplete = false;   // its log says the club head was found before and after impact
    std::string outcome;         // "measured", "fps", "none", "open" (never renamed)
};

// What the rig's bus saw of one camera in the run.
struct CameraPacing {
    std::string camera;  // "main", "side"
    int productId = 0;
    std::uint64_t framesSent = 0;
    // Lost on the bus: replaced or dropped while the host was late, and never made because the
    // bus's pump was late (a real-time run).
    std::uint64_t framesDropped = 0;
    std::uint64_t framesLate = 0;
    // What a live camera would have lost where the paced clock waited for the sensor: on the
    // bus, and in the camera library's queue.
    std::uint64_t lostOnBus = 0;
    std::uint64_t lostInQueue = 0;
    std::uint64_t giveUps = 0;  // waits given up: what the sensor saw then depended on load
    double longestWaitMs = 0;
    // Of framesDropped, those before script time 0: replaced while the streams started, before
    // anything was played.
    std::uint64_t droppedBeforeScript = 0;
};

struct Run {
    std::string script;
    double duration = 0;
    std::vector<TruthShot> truth;
    std::vector<ClientShot> client;
    int sensorExitCode = -1;           // after the client's close request
    std::vector<std::uint64_t> codes;  // every code the client received, in order
    std::vector<FolderInfo> folders;
    std::vector<CameraPacing> pacing;
    std::vector<std::string> problems;  // set-up failures
    // What the rig warns of the script: shots the sensor may not see as written.
    std::vector<std::string> warnings;
};

struct Options {
    std::filesystem::path script;
    std::filesystem::path workDir;        // made when missing; the sensor's working directory
    std::filesystem::path flightTable;    // copied into it as "data.bi"
    std::filesystem::path sensorProgram;  // Sorvane3
    std::filesystem::path sensorLog;      // its standard error (its debug lines); empty: ours
    double settleSeconds = 1.5;           // after the script's last event
    // What a test does beside the golf client while the script plays: called on a thread of its
    // own once the sensor has answered the client's camera query, with the script's clock
    // (seconds, nothing before the start), until `stop` is set after the script's end.
    std::function<void(const std::function<std::optional<double>()>& scriptTime,
                       const std::atomic<bool>& stop)>
        meanwhile;
    // Called just before the sensor starts, the golf-client peer already running.
    std::function<void()> beforeSensor;
};

// The club number the golfer asks the sensor for, as the golf client sends it, before playing
// a club type of the rig ("Driver", "Iron", "Rough", "Bunker", "Putter"): a driver, a 7-iron,
// an 8-iron, a sand wedge, the putter. -1 for another name.
int GolferClubNumber(const std::string& club);

// Prepares the working folder, starts the peer and the sensor on the simulated bus with the
// rig, plays the script and collects the run once the sensor has ended.
Run Play(const Options& options);

std::string ToJson(const Run& run);
std::optional<Run> FromJson(const std::string& text);

// The run for people: per shot the truth beside what the client received, then the folders
// and what the bus saw of each camera.
std::string Describe(const Run& run);
// Per camera, what the bus saw: the frames a live camera would have lost.
std::string DescribePacing(const Run& run);
// Every hit of the run beside what the client received for it, for the accuracy table: a hit
// the client received more than once counts as not reported.
std::vector<simulator::tools::AccuracyShot> AccuracyShots(const Run& run);
// Per club type over several runs: the accuracy table of every hit against the truth.
std::string Summary(const std::vector<Run>& runs);

// The truth shot each client shot belongs to (index into run.truth), or -1: the hit whose
// impact it follows most closely, within `window` seconds.
std::vector<int> MatchClientShots(const Run& run, double window = 2.5);
// The same for folders.
std::vector<int> MatchFolders(const Run& run, double window = 2.5);

}  // namespace shot_road
