#include "simulator/usb/bus_startup.h"

#include <mutex>
#include <vector>

namespace simulator::usb {

namespace {

struct Hooks {
    std::mutex mutex;
    std::vector<StartupHook> hooks;
    bool ran = false;
    std::once_flag once;
    std::string problems;
};

// Made on first use, so that static initializers of any order can add to it, and never
// destroyed, so that a host thread that runs into process exit still finds it.
Hooks& State() {
    static Hooks* hooks = new Hooks;
    return *hooks;
}

}  // namespace

void AddStartupHook(StartupHook hook) {
    Hooks& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.ran && hook) state.hooks.push_back(hook);
}

const std::string& RunStartupHooks() {
    Hooks& state = State();
    std::call_once(state.once, [&state] {
        std::vector<StartupHook> hooks;
        {
            std::lock_guard lock(state.mutex);
            state.ran = true;
            hooks.swap(state.hooks);
        }
        for (StartupHook hook : hooks) {
            std::string problem = hook();
            if (problem.empty()) continue;
            if (!state.problems.empty()) state.problems += '\n';
            state.problems += problem;
        }
    });
    return state.problems;
}

}  // namespace simulator::usb
