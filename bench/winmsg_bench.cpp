// Cost of the window-message link on one machine: a post, a send answered by a window on
// another thread, and a whole look-up plus post as the sensor makes one per report.
#include <benchmark/benchmark.h>

#include "platform/testing/loop_thread.h"
#include "platform/testing/temp_env.h"
#include "platform/winmsg.h"

namespace {

struct Link {
    platform::testing::TempDir temp{"winmsg-bench"};
    platform::testing::ScopedEnv dir{"SORVANE_WINDOW_DIR", (temp / "windows").c_str()};
    platform::testing::LoopThread owner;
    std::unique_ptr<platform::winmsg::Window> window;
    platform::winmsg::WindowRef ref;

    Link() {
        std::error_code error;
        window = platform::winmsg::Window::Register(
            "Bench", [](const platform::winmsg::Message& m) { return m.lParam; },
            owner.Loop().Dispatcher(), error);
        ref = *platform::winmsg::FindWindow("Bench");
    }
    ~Link() {
        owner.Flush();
        window.reset();
    }
};

void BM_SendRoundTrip(benchmark::State& state) {
    Link link;
    for (auto _ : state) {
        auto r = platform::winmsg::SendMessage(link.ref, 8024, 7101, 36);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SendRoundTrip);

void BM_FindAndSend(benchmark::State& state) {
    Link link;
    for (auto _ : state) {
        auto window = platform::winmsg::FindWindow("Bench");
        auto r = platform::winmsg::SendMessage(*window, 8024, 7101, 36);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_FindAndSend);

void BM_FindAndPost(benchmark::State& state) {
    Link link;
    std::int64_t posted = 0;
    for (auto _ : state) {
        auto window = platform::winmsg::FindWindow("Bench");
        posted += platform::winmsg::PostMessage(*window, 8024, 7102, 1);
        // Keep the queue from filling: every so often wait for the window to catch up.
        if ((posted & 255) == 0) {
            state.PauseTiming();
            platform::winmsg::SendMessage(*window, 8024, 0, 0);
            state.ResumeTiming();
        }
    }
    state.counters["posted"] = static_cast<double>(posted);
}
BENCHMARK(BM_FindAndPost);

}  // namespace
