// From a shot's trigger frame to its SENSOR_SHOT_RESULT (7101) at the golf client, per club: the
// main window with both cameras on the golf rig's simulated cameras (in this process, real-time
// bus clock) plays the session script once, a golfer asks for each club as the client would,
// and the golf-client peer notes when each 7101 arrives. Printed beside it: the burst's own
// length (the frames from the trigger frame to the last burst frame, on the camera's period)
// and the target, burst + 10 ms.
//
// The trigger frame is the burst's first frame, which the shot folder keeps as "image_0.bmp",
// the frame before it as "image_prev.bmp". It is told apart from its neighbours by the rig's
// frame-to-frame noise, which depends on the frame's sequence number alone: the rig's own scene
// renders every candidate frame of the shot's span (the truth log lists the frames near impact
// with their sequence numbers and times), and the candidate whose change from the frame before
// correlates with the dumps' change is the trigger frame. Its time on the bus clock comes from
// the truth log; the bus clock is this process's monotonic clock from an offset, as is the
// peer's. The burst's length assumes no frame was lost on the way.
//
// The capture threads run without real-time priority, as in the tests (SORVANE_NO_REALTIME=1).
// Run it pinned as the figures were: taskset -c 0,1 trigger_to_7101_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/sorvane_dlg.h"
#include "flight/flight_table.h"
#include "golf_client_peer.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "platform/ui/qt_toolkit.h"
#include "quiet_host.h"
#include "rig_window_environment.h"
#include "shot_road.h"
#include "simulator/rig/palette.h"
#include "simulator/rig/rig.h"
#include "simulator/rig/settings_writer.h"
#include "simulator/rig/shot_script.h"
#include "simulator/usb/bus.h"
#include "sorvane/client_link.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;
namespace fs = std::filesystem;
namespace rig = simulator::rig;
using platform::testing::ScopedEnv;

constexpr char kScript[] = RIG_SCRIPTS "/session.json";
// The sensor's burst: 30 frames, 42 for the bunker; a putt reads every other frame.
constexpr int kBurst = 30;
constexpr int kBunkerBurst = 42;
constexpr double kTargetSlackMs = 10;
// Frames before the truth log's first frame of a shot that may still be its trigger frame
// (the club reaches the trigger window before the ball moves).
constexpr int kEarlierFrames = 60;
constexpr auto kSettle = 2s;
constexpr auto kResultWait = 1500ms;

struct ClubFigure {
    std::string club;
    double triggerTo7101Ms = 0;
    double burstMs = 0;
    double matched = 0;  // the correlation that picked the trigger frame
};

struct SessionRun {
    std::vector<ClubFigure> shots;
    std::vector<std::string> problems;
};

std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

struct ClubChange {
    double time;
    int clubNumber;
    std::size_t hitsBefore;
};

// Half a second before a ball goes down in another club's area, once the results of the hits
// before it are in (the cameras start on the driver).
std::vector<ClubChange> ClubChanges(const rig::ShotScript& script) {
    std::vector<ClubChange> changes;
    double time = 0;
    std::size_t hits = 0;
    int current = shot_road::GolferClubNumber("Driver");
    for (const auto& event : script.events) {
        using Kind = rig::ScriptEvent::Kind;
        if (event.kind == Kind::Wait) time += event.seconds;
        if (event.kind == Kind::Hit) ++hits;
        if (event.kind != Kind::Place) continue;
        const int number = shot_road::GolferClubNumber(std::string(rig::Name(event.area)));
        if (number != current) changes.push_back({std::max(0.0, time - 0.5), number, hits});
        current = number;
    }
    return changes;
}

// A frame from its analysis image file: four quarter blocks in reverse order, each followed
// by 30 zero bytes.
std::optional<std::vector<std::uint8_t>> ReadDump(const fs::path& file, std::size_t frameBytes) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    const std::size_t quarter = frameBytes / 4;
    if (bytes.size() != 4 * (quarter + 30)) return std::nullopt;
    std::vector<std::uint8_t> frame(frameBytes);
    for (std::size_t block = 0; block < 4; ++block)
        std::memcpy(frame.data() + quarter * block, bytes.data() + (3 - block) * (quarter + 30),
                    quarter);
    return frame;
}

struct TruthFrame {
    std::uint64_t sequence;
    double t;  // seconds from impact
};

struct Match {
    double score = 0;
    std::uint64_t sequence = 0;
};

// The change from one frame to the next, summed over 2 x 2 blocks: the camera library's grey
// conversion of the colour mosaic mixes neighbouring samples, the blocks mix them alike.
std::vector<double> BlockChange(const std::vector<std::uint8_t>& from,
                                const std::vector<std::uint8_t>& to, int width, int height) {
    std::vector<double> change(static_cast<std::size_t>(width / 2) * (height / 2));
    for (int y = 0; y + 1 < height; y += 2)
        for (int x = 0; x + 1 < width; x += 2) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                const std::size_t i = static_cast<std::size_t>(y + k / 2) * width + x + k % 2;
                sum += static_cast<double>(to[i]) - static_cast<double>(from[i]);
            }
            change[static_cast<std::size_t>(y / 2) * (width / 2) + x / 2] = sum;
        }
    return change;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = static_cast<double>(a.size());
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sa += a[i];
        sb += b[i];
        saa += a[i] * a[i];
        sbb += b[i] * b[i];
        sab += a[i] * b[i];
    }
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va > 0 && vb > 0 ? (sab - sa * sb / n) / std::sqrt(va * vb) : 0;
}

// The frame of the shot's span whose change from the frame before agrees best with the change
// from the dumped frame before the trigger to the trigger frame. The rig's noise is new in every
// frame while its background stays, so only the right pair of sequence numbers correlates.
Match BestFrame(rig::CameraScene& scene, const std::vector<std::uint8_t>& before,
                const std::vector<std::uint8_t>& trigger,
                const simulator::usb::SensorWindow& window, const std::vector<TruthFrame>& frames,
                std::int64_t impactBusNs) {
    const TruthFrame& first = frames.front();
    const TruthFrame& last = frames.back();
    const double period = (last.t - first.t) / static_cast<double>(last.sequence - first.sequence);
    const auto render = [&](std::uint64_t s) {
        std::vector<std::uint8_t> frame(trigger.size());
        const double t =
            first.t + (static_cast<double>(s) - static_cast<double>(first.sequence)) * period;
        scene.RenderWindow(frame, window, {rig::kNominalExposureUs, rig::kNominalGain}, s,
                           simulator::usb::Time{impactBusNs + static_cast<std::int64_t>(t * 1e9)});
        return frame;
    };
    const std::vector<double> seen = BlockChange(before, trigger, window.width, window.height);
    Match best;
    const std::uint64_t from =
        first.sequence > kEarlierFrames + 1 ? first.sequence - kEarlierFrames : 1;
    std::vector<std::uint8_t> previous = render(from - 1);
    for (std::uint64_t s = from; s <= last.sequence; ++s) {
        std::vector<std::uint8_t> current = render(s);
        const double score =
            Correlation(seen, BlockChange(previous, current, window.width, window.height));
        if (score > best.score) best = {score, s};
        previous = std::move(current);
    }
    return best;
}

bool Measured(const std::string& folder) {
    return folder.find("(S ") != std::string::npos && folder.back() == ')';
}

SessionRun Analyse(const rig::ShotScript& script, const fs::path& work,
                   const std::vector<std::int64_t>& arrivalsNs, std::int64_t busToSteadyNs) {
    SessionRun run;
    auto made = rig::Rig::Make(script);
    if (!made.rig) {
        run.problems.push_back("the rig for the renders: " +
                               (made.errors.empty() ? std::string("?") : made.errors.front()));
        return run;
    }
    std::vector<fs::path> folders;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(work / "data", error))
        if (Measured(entry.path().filename().string())) folders.push_back(entry.path());

    std::ifstream truth(work / "rig_truth.jsonl");
    for (std::string line; std::getline(truth, line);) {
        const json shot = json::parse(line, nullptr, false);
        if (!shot.is_object() || !shot["busTimeNs"].is_number()) continue;
        const std::string club = shot.value("club", "");
        // A right-handed putt is the side camera's to report.
        const bool side = club == "Putter" && shot.value("hand", "") == "right";
        const json& listed = shot["frames"][side ? "side" : "main"];
        if (listed.size() < 2) {
            run.problems.push_back(club + ": the truth log lists too few frames");
            continue;
        }
        std::vector<TruthFrame> frames;
        for (const json& f : listed)
            frames.push_back({f["sequence"].get<std::uint64_t>(), f["t"].get<double>()});
        const json& w = listed.front()["window"];
        const simulator::usb::SensorWindow window{w[0].get<int>(), w[1].get<int>(), w[2].get<int>(),
                                                  w[3].get<int>()};
        const auto impactBusNs = shot["busTimeNs"].get<std::int64_t>();
        made.rig->StartAt(simulator::usb::Time{
            impactBusNs - static_cast<std::int64_t>(shot["time"].get<double>() * 1e9)});

        Match best;
        const std::string role = side ? "(TopSide)" : "(TopMain)";
        for (const fs::path& folder : folders) {
            if (folder.filename().string().find(role) == std::string::npos) continue;
            const std::size_t frameBytes = static_cast<std::size_t>(window.width) * window.height;
            const auto before = ReadDump(folder / "image_prev.bmp", frameBytes);
            const auto trigger = ReadDump(folder / "image_0.bmp", frameBytes);
            if (!before || !trigger) continue;
            const Match m =
                BestFrame(made.rig->Scene(side ? rig::CameraRole::Side : rig::CameraRole::Main),
                          *before, *trigger, window, frames, impactBusNs);
            if (m.score > best.score) best = m;
        }
        // The right frame correlates at about 0.98 and more, any other near 0.
        if (best.score < 0.5) {
            run.problems.push_back(club + ": no shot folder holds its trigger frame");
            continue;
        }
        const double period = (frames.back().t - frames.front().t) /
                              static_cast<double>(frames.back().sequence - frames.front().sequence);
        const double triggerT = frames.front().t + (static_cast<double>(best.sequence) -
                                                    static_cast<double>(frames.front().sequence)) *
                                                       period;
        const std::int64_t triggerNs =
            impactBusNs + static_cast<std::int64_t>(triggerT * 1e9) + busToSteadyNs;
        const auto arrival = std::find_if(arrivalsNs.begin(), arrivalsNs.end(),
                                          [&](std::int64_t a) { return a > triggerNs; });
        if (arrival == arrivalsNs.end()) {
            run.problems.push_back(club + ": no 7101 after its trigger frame");
            continue;
        }
        const int burst = club == "Bunker" ? kBunkerBurst : kBurst;
        const int spanned = club == "Putter" ? 2 * burst - 1 : burst;
        run.shots.push_back({club, static_cast<double>(*arrival - triggerNs) / 1e6,
                             spanned * period * 1000, best.score});
    }
    return run;
}

SessionRun PlaySession() {
    SessionRun failed;
    const auto load = rig::LoadShotScript(kScript);
    if (!load.script) {
        failed.problems.push_back("cannot load " + std::string(kScript));
        return failed;
    }
    platform::testing::TempDir dir{"trigger-to-7101"};
    const fs::path work = dir / "work";
    RigWindowEnvironment environment{dir.Path(), kScript};
    ScopedEnv rigTruth{"OCELLAN_SIM_RIG_TRUTH", (work / "rig_truth.jsonl").c_str()};
    std::optional<ScopedEnv> offscreen;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        offscreen.emplace("QT_QPA_PLATFORM", "offscreen");
    if (std::string problem = rig::WriteSettings(work, load.script->Geometry()); !problem.empty()) {
        failed.problems.push_back(problem);
        return failed;
    }
    platform::testing::ScopedWorkingDirectory cwd(work);
    g_cTrajectory.LoadTable(FLIGHT_TABLE);

    std::mutex mutex;
    std::vector<std::int64_t> arrivalsNs;
    std::atomic<std::size_t> results{0};
    sim::client::PeerOptions options;
    options.onMessage = [&](const sim::client::ReceivedMessage& m) {
        if (m.message != SENSOR_CLIENT_MESSAGE || m.code != SENSOR_SHOT_RESULT) return;
        const std::int64_t now = SteadyNs();
        std::lock_guard lock(mutex);
        arrivalsNs.push_back(now);
        ++results;
    };
    std::error_code error;
    auto peer = sim::client::GolfClientPeer::Start(options, error);
    if (!peer) {
        failed.problems.push_back("golf-client peer: " + error.message());
        return failed;
    }

    int argc = 1;
    char name[] = "trigger_to_7101_bench";
    char* argv[] = {name, nullptr};
    platform::ui::QtToolkit toolkit(argc, argv);
    QuietHost host;
    CSorvaneDlg dialog(toolkit, host);
    if (!dialog.Create()) {
        failed.problems.push_back("the main window did not start");
        return failed;
    }
    // Script time 0 is the first frame either camera showed, a moment ago: near enough for the
    // golfer, who asks half a second ahead.
    const Clock::time_point start = Clock::now();
    const auto duration = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
        rig::Timeline::Make(*load.script, load.script->Geometry().layout).timeline->Duration()));
    std::atomic<bool> golferDone{false};
    std::thread golfer([&] {
        for (const ClubChange& change : ClubChanges(*load.script)) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(change.time)));
            const auto deadline = Clock::now() + kResultWait;
            while (results < change.hitsBefore && Clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
            sim::client::SendRequest({sim::client::PeerRequest::Mode::Send, SENSOR_CLIENT_MESSAGE,
                                      SENSOR_SET_CLUB, change.clubNumber});
        }
        golferDone = true;
    });
    const Clock::time_point end = start + duration + kSettle;
    toolkit.RunUntil(
        [&] { return golferDone && Clock::now() >= end; },
        std::chrono::duration_cast<std::chrono::milliseconds>(duration + kSettle + 60s));
    golfer.join();
    // The bus clock runs on this process's monotonic clock from the moment the bus was made.
    const std::int64_t busToSteadyNs = SteadyNs() - simulator::usb::Bus::Instance().Now().count();
    dialog.Close();
    toolkit.RunUntil([&] { return dialog.Ended(); }, 30s);
    peer.reset();
    platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, error);

    std::lock_guard lock(mutex);
    return Analyse(*load.script, work, arrivalsNs, busToSteadyNs);
}

const SessionRun& Session() {
    static const SessionRun run = PlaySession();
    return run;
}

void TriggerTo7101(benchmark::State& state, const char* club) {
    const SessionRun& run = Session();
    const auto shot = std::find_if(run.shots.begin(), run.shots.end(),
                                   [&](const ClubFigure& f) { return f.club == club; });
    if (shot == run.shots.end()) {
        std::string why = "no figure for " + std::string(club);
        for (const std::string& problem : run.problems) why += "; " + problem;
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) state.SetIterationTime(shot->triggerTo7101Ms / 1000);
    const double target = shot->burstMs + kTargetSlackMs;
    state.counters["burst_ms"] = shot->burstMs;
    state.counters["target_ms"] = target;
    state.counters["over_target_ms"] = shot->triggerTo7101Ms - target;
    state.counters["matched"] = shot->matched;
}

#define TRIGGER_BENCH(club)                       \
    BENCHMARK_CAPTURE(TriggerTo7101, club, #club) \
        ->Iterations(1)                           \
        ->UseManualTime()                         \
        ->Unit(benchmark::kMillisecond)
TRIGGER_BENCH(Driver);
TRIGGER_BENCH(Iron);
TRIGGER_BENCH(Rough);
TRIGGER_BENCH(Bunker);
TRIGGER_BENCH(Putter);

}  // namespace
