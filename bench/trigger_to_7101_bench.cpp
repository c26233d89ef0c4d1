// From a shot's trigger frame to its SENSOR_SHOT_RESULT (7101) at the golf client, per club: the
// main window with both cameras on the golf rig's simulated cameras (in this process, real-time
// bus clock) plays the session script once, a golfer asks for each club as the client would,
// and the golf-client peer notes when each 7101 arrives. Printed beside it: the burst's own
// length (the frames from the trigger frame to the last burst frame, on the camera's period)
// and the target, burst + 10 ms. How the trigger frame is found: trigger_frames.h. The bus
// clock is this process's monotonic clock from an offset, as is the peer's.
//
// The time is split by the steps the reporting camera's thread stamps on the shot's timeline
// (client/shot_timeline.h): burst end -> analysis start (the burst's last frame read), the
// search, the wait for the partner camera's values, the club path and side spin, the
// corrections, the hand-off up to the send (record, callbacks), and the post (the send to the
// client's arrival). The flight is computed after the client has the shot: shown beside, as
// time after 7101.
//
// The capture threads run without real-time priority, as in the tests (SORVANE_NO_REALTIME=1).
// Run it pinned as the figures were: taskset -c 0,1 trigger_to_7101_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/sorvane_dlg.h"
#include "client/shot_timeline.h"
#include "flight/flight_table.h"
#include "golf_client_peer.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "platform/ui/qt_toolkit.h"
#include "quiet_host.h"
#include "rig_window_environment.h"
#include "shot_road.h"
#include "simulator/rig/rig.h"
#include "simulator/rig/settings_writer.h"
#include "simulator/rig/shot_script.h"
#include "simulator/usb/bus.h"
#include "sorvane/client_link.h"
#include "trigger_frames.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace rig = simulator::rig;
using platform::testing::ScopedEnv;

constexpr char kScript[] = RIG_SCRIPTS "/session.json";
constexpr double kTargetSlackMs = 10;
constexpr auto kSettle = 2s;
constexpr auto kResultWait = 1500ms;

struct SessionRun {
    bench_trigger::Figures figures;
    std::vector<ShotTimeline> timelines;  // each reported shot's, on the bus clock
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

// The reported shots' timelines, as their threads publish them.
struct TimelineLog {
    std::mutex mutex;
    std::vector<ShotTimeline> timelines;

    static void Observe(void* context, const ShotTimeline& timeline) {
        auto* log = static_cast<TimelineLog*>(context);
        std::lock_guard lock(log->mutex);
        log->timelines.push_back(timeline);
    }
};

SessionRun PlaySession() {
    SessionRun run;
    bench_trigger::Figures& failed = run.figures;
    const auto load = rig::LoadShotScript(kScript);
    if (!load.script) {
        failed.problems.push_back("cannot load " + std::string(kScript));
        return run;
    }
    // Keeping up is what is measured: the bus runs on the wall clock, whatever the host does.
    simulator::usb::Bus::Instance().SetClockMode(simulator::usb::ClockMode::RealTime);
    platform::testing::TempDir dir{"trigger-to-7101"};
    const fs::path work = dir / "work";
    RigWindowEnvironment environment{dir.Path(), kScript};
    ScopedEnv rigTruth{"OCELLAN_SIM_RIG_TRUTH", (work / "rig_truth.jsonl").c_str()};
    std::optional<ScopedEnv> offscreen;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        offscreen.emplace("QT_QPA_PLATFORM", "offscreen");
    if (std::string problem = rig::WriteSettings(work, load.script->Geometry()); !problem.empty()) {
        failed.problems.push_back(problem);
        return run;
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
        return run;
    }
    TimelineLog timelines;
    timelines.timelines.reserve(64);
    SetShotTimelineObserver(&timelines, &TimelineLog::Observe);

    int argc = 1;
    char name[] = "trigger_to_7101_bench";
    char* argv[] = {name, nullptr};
    platform::ui::QtToolkit toolkit(argc, argv);
    QuietHost host;
    CSorvaneDlg dialog(toolkit, host);
    if (!dialog.Create()) {
        failed.problems.push_back("the main window did not start");
        SetShotTimelineObserver(nullptr, nullptr);
        return run;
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
    SetShotTimelineObserver(nullptr, nullptr);
    peer.reset();
    platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, error);

    std::lock_guard lock(mutex);
    for (std::int64_t& arrival : arrivalsNs) arrival -= busToSteadyNs;
    run.figures = bench_trigger::TriggerTo7101(*load.script, work, arrivalsNs);
    std::lock_guard timelinesLock(timelines.mutex);
    for (ShotTimeline t : timelines.timelines) {
        for (std::int64_t& ns : t.ns)
            if (ns != 0) ns -= busToSteadyNs;
        run.timelines.push_back(t);
    }
    return run;
}

// The timeline of the shot whose 7101 arrived at `arrivalBusNs`: the last one sent before it.
const ShotTimeline* TimelineOf(const SessionRun& run, std::int64_t arrivalBusNs) {
    const ShotTimeline* found = nullptr;
    for (const ShotTimeline& t : run.timelines) {
        const std::int64_t sent = t.ns[ShotTimeline::kResultSent];
        if (sent != 0 && sent <= arrivalBusNs &&
            (!found || sent > found->ns[ShotTimeline::kResultSent]))
            found = &t;
    }
    return found;
}

// The steps of one shot in ms, each from the end of the one before: the first from the burst's
// end, the post up to the 7101's arrival.
struct Split {
    const char* name;
    double ms;
};
std::vector<Split> SplitOf(const bench_trigger::ShotFigure& shot, const ShotTimeline& t) {
    const auto ms = [](std::int64_t from, std::int64_t to) {
        return from != 0 && to != 0 ? static_cast<double>(to - from) / 1e6 : 0.0;
    };
    using S = ShotTimeline;
    const std::int64_t burstEnd = shot.triggerBusNs + static_cast<std::int64_t>(shot.burstMs * 1e6);
    return {
        {"after_burst_ms", ms(burstEnd, t.ns[S::kBurstRead])},
        {"search_ms", ms(t.ns[S::kBurstRead], t.ns[S::kSearched])},
        {"partner_ms", ms(t.ns[S::kSearched], t.ns[S::kPartnerTaken])},
        {"club_path_ms", ms(t.ns[S::kPartnerTaken], t.ns[S::kClubPath])},
        {"corrections_ms", ms(t.ns[S::kClubPath], t.ns[S::kCorrected])},
        {"hand_off_ms", ms(t.ns[S::kCorrected], t.ns[S::kResultSent])},
        {"post_ms", ms(t.ns[S::kResultSent], shot.arrivalBusNs)},
        {"flight_after_7101_ms", ms(t.ns[S::kResultAnswered], t.ns[S::kFlight])},
    };
}

const SessionRun& Session() {
    static const SessionRun run = PlaySession();
    return run;
}

void TriggerTo7101(benchmark::State& state, const char* club) {
    const SessionRun& run = Session();
    const auto& shots = run.figures.shots;
    const auto shot =
        std::find_if(shots.begin(), shots.end(),
                     [&](const bench_trigger::ShotFigure& f) { return f.club == club; });
    if (shot == shots.end()) {
        std::string why = "no figure for " + std::string(club);
        for (const std::string& problem : run.figures.problems) why += "; " + problem;
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) state.SetIterationTime(shot->triggerTo7101Ms / 1000);
    const double target = shot->burstMs + kTargetSlackMs;
    state.counters["burst_ms"] = shot->burstMs;
    state.counters["target_ms"] = target;
    state.counters["over_target_ms"] = shot->triggerTo7101Ms - target;
    state.counters["matched"] = shot->matched;
    if (const ShotTimeline* timeline = TimelineOf(run, shot->arrivalBusNs)) {
        for (const Split& s : SplitOf(*shot, *timeline)) state.counters[s.name] = s.ms;
    } else {
        state.counters["no_timeline"] = 1;
    }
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
