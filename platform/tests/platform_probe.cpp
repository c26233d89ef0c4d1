// A child program for the process and host tests. It reports, from inside a fresh process,
// what only a started child can show: its processor numbering, its command line, how Exit
// ends it, and a process with several threads to pin.
//
//   platform_probe numbering <out>   n, the system ids of processors 0..n-1, then pins the
//                                    process to processor n-1 and reports n and the set again
//   platform_probe cmdline <out> ... the command line as this process sees it
//   platform_probe exit <out> <code> debug output, then Exit(code), with stderr into <out>
//   platform_probe threads <out>     three more threads, "ready" in <out>, then waits forever
#include <sched.h>
#include <unistd.h>

#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug_log.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/processors.h"
#include "platform/sync.h"

namespace {

std::string SystemAffinityList() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) list += (list.empty() ? "" : ",") + std::to_string(cpu);
    return list;
}

// Says so on stderr if static destruction runs: Exit must end the process before it.
bool g_loud = false;
struct LoudStatic {
    ~LoudStatic() {
        if (g_loud) std::fputs("static destructor ran\n", stderr);
    }
} g_loudStatic;

int Numbering(std::ofstream& out) {
    const int n = static_cast<int>(platform::GetProcessorCount());
    out << "n=" << n << "\nids=";
    for (int k = 0; k < n; ++k) out << (k ? "," : "") << platform::SystemProcessorId(k);
    std::error_code error;
    bool pinned =
        platform::host::SetCurrentProcessAffinity(platform::ProcessorMask::Single(n - 1), error);
    out << "\npinned=" << pinned << "\nn_after=" << platform::GetProcessorCount()
        << "\naffinity_after=" << SystemAffinityList() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string mode = argv[1];
    std::ofstream out(argv[2]);
    if (mode == "numbering") return Numbering(out);
    if (mode == "cmdline") {
        out << platform::process::CommandLine();
        return 0;
    }
    if (mode == "exit" && argc >= 4) {
        out.close();
        int fd = ::open(argv[2], O_WRONLY | O_TRUNC);
        ::dup2(fd, STDERR_FILENO);
        g_loud = true;
        platform::debug_log::Output("-> queued before exit <-\n");
        platform::process::Exit(std::atoi(argv[3]));
        return 99;  // not reached without a hook
    }
    if (mode == "threads") {
        platform::Event never(true);
        std::vector<std::thread> threads;
        for (int i = 0; i < 3; ++i) threads.emplace_back([&] { never.Wait(platform::kInfinite); });
        out << "ready" << std::flush;
        never.Wait(platform::kInfinite);
        return 0;
    }
    return 2;
}
