// Both cameras of the sensor for a long run (60 s unless --soak_seconds=N says otherwise), on
// two simulated S136 cameras in real time, in the two ways the sensor runs:
// - Deployed: real-time priority where the process is permitted it, the processors held out of
//   deep idle, the process pinned as the sensor program pins itself at start-up, the capture
//   loops pinned to their processors (as they always are);
// - Tests: the same with SORVANE_NO_REALTIME=1, as tests and the demo run it.
// The test-configured run goes first: the deployed one leaves the process pinned.
//
// The bus's pump is the bench's own equipment, not the product: in both set-ups it runs at a
// real-time priority above every thread of the sensor (where the process is permitted it; the
// account says when it was not), so that a frame it makes late is a loss of the bench.
//
// Reported per camera (_main, _side): frames made, lost on the bus (never sent whole), of
// those late (the bus's pump fell behind, so the device never made them: a loss of the test
// equipment, not of the host) and replaced (made in time, but no transfer of the host was
// queued for it: the product's), received, and dropped in the library's ring (the product's).
// Each loss is also printed with how long every thread of the process ran and waited for a
// processor in the 20 ms before it was seen (the scheduler's counters, sampled every ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/host_tuning.h"
#include "platform/host.h"
#include "platform/thread.h"
#include "thread_sampler.h"
#include "two_camera_run.h"

namespace {

namespace pt = platform::testing;
using bench_run::Bus;

int g_soakSeconds = 60;
constexpr int kStallWindowMs = 20;
// Above the capture loops (time-critical) and the library's threads that serve them (one
// above), below the kernel's interrupt threads.
constexpr int kPumpPriority = platform::kTimeCriticalPriority + 10;

enum class Setup { Tests, Deployed };

void Soak(benchmark::State& state, Setup setup) {
    GetMilliseconds();
    for (auto _ : state) {
        pt::ScopedEnv realtime{"SORVANE_NO_REALTIME", setup == Setup::Tests ? "1" : "0"};
        if (setup == Setup::Deployed) {
            DisableProcessorIdle();
            PinSensorProcess();
        }
        const bool pumpAsked = Bus::Instance().SetPumpPriority(kPumpPriority);
        bench_run::TwoCameras cameras;
        if (!cameras.Start()) {
            state.SkipWithError("a camera did not open");
            break;
        }
        // Every thread runs by now; the frames count from here.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const bench_run::Look before[2] = {cameras.LookAt(0), cameras.LookAt(1)};
        bench_run::Look seen[2] = {before[0], before[1]};
        bench_run::ThreadSampler sampler([&](bench_run::ThreadSampler& s) {
            for (int k = 0; k < 2; ++k) {
                const bench_run::Look now = cameras.LookAt(k);
                const bench_run::FrameCounts c = bench_run::Between(seen[k], now);
                if (c.lostOnBus > c.lateOnBus)
                    s.Record(std::to_string(static_cast<int>(c.lostOnBus - c.lateOnBus)) +
                                 " frame(s) of" + bench_run::TwoCameras::kSuffix[k] +
                                 " replaced on the bus (no transfer queued)",
                             kStallWindowMs);
                if (c.lateOnBus > 0)
                    s.Record(std::to_string(static_cast<int>(c.lateOnBus)) + " frame(s) of" +
                                 bench_run::TwoCameras::kSuffix[k] +
                                 " never made (the bus's pump fell behind)",
                             kStallWindowMs);
                if (c.droppedInRing > 0)
                    s.Record(std::to_string(static_cast<int>(c.droppedInRing)) + " frame(s) of" +
                                 bench_run::TwoCameras::kSuffix[k] +
                                 " dropped in the library's ring (the reader had two waiting)",
                             kStallWindowMs);
                if (c.lostOnBus > 0 || c.droppedInRing > 0) seen[k] = now;
            }
        });
        sampler.Start();
        const simulator::usb::Time busStart = Bus::Instance().Now();
        std::this_thread::sleep_for(std::chrono::seconds(g_soakSeconds));
        sampler.Stop();
        const double busSeconds =
            std::chrono::duration<double>(Bus::Instance().Now() - busStart).count();
        const char* name = setup == Setup::Tests ? "tests" : "deployed";
        // What the system gave the pump that ran, not what was asked of it.
        const int pumpPriority = Bus::Instance().PumpPriority().value_or(0);
        state.counters["pump_priority"] = pumpPriority;
        if (pumpPriority >= kPumpPriority) {
            std::fprintf(stderr, "%s: the bus's pump at real-time priority %d, above the sensor\n",
                         name, pumpPriority);
        } else {
            const std::string given = pumpPriority > 0
                                          ? "real-time priority " + std::to_string(pumpPriority)
                                          : std::string("normal priority");
            std::fprintf(stderr,
                         "%s: the bus's pump at %s, not the real-time priority %d asked%s: its "
                         "late frames may be the host's too\n",
                         name, given.c_str(), kPumpPriority, pumpAsked ? "" : " (not permitted)");
        }
        for (int k = 0; k < 2; ++k) {
            const bench_run::FrameCounts c = bench_run::Between(before[k], cameras.LookAt(k));
            const std::string suffix = bench_run::TwoCameras::kSuffix[k];
            bench_run::ReportFrameCounts(state, c, suffix, busSeconds);
            std::fprintf(stderr,
                         "%s%s: %.0f frames made; the product lost %.0f (replaced on the bus %.0f, "
                         "dropped in the ring %.0f); the bench's pump made %.0f late\n",
                         name, suffix.c_str(), c.made, c.LostByTheProduct(), c.ReplacedOnBus(),
                         c.droppedInRing, c.lateOnBus);
        }
        std::string stolen;
        for (int cpu = 0; cpu < bench_run::ThreadSampler::kMaxProcessors; ++cpu)
            if (sampler.StolenMs(cpu) > 0)
                stolen += " processor " + std::to_string(cpu) + " for " +
                          std::to_string(static_cast<int>(sampler.StolenMs(cpu))) + " ms;";
        std::fprintf(stderr, "%s: the host took away%s\n", name,
                     stolen.empty() ? " no processor" : stolen.c_str());
        std::fprintf(stderr, "%s: frames lost, ", name);
        sampler.Print(stderr);
    }
    platform::host::ReleaseProcessorIdleHold();
    Bus::Instance().SetPumpPriority(0);
}

void SoakAsInTests(benchmark::State& state) {
    Soak(state, Setup::Tests);
}
void SoakAsDeployed(benchmark::State& state) {
    Soak(state, Setup::Deployed);
}

BENCHMARK(SoakAsInTests)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(SoakAsDeployed)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    constexpr const char kFlag[] = "--soak_seconds=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0)
            g_soakSeconds = std::max(1, std::atoi(argv[i] + sizeof kFlag - 1));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
