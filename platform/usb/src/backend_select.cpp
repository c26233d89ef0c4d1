// Which backend serves the process. One choice per process, made at the first use, so that
// the camera library and the tests that drive it always see the same bus.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "kit_state.h"

namespace platform::usb {

namespace {

constexpr const char* kSimulatorLibrary = "libsimulator_usb.so";

std::atomic<backend::Backend*> g_installed{nullptr};
std::once_flag g_chooseOnce;
backend::Backend* g_chosen = nullptr;
std::string g_problem;

// The simulator library sits beside this one; its path is found from our own address so
// that it does not depend on the loader's search path.
std::string SimulatorLibraryPath() {
    if (const char* path = std::getenv("OCELLAN_USB_SIM_LIBRARY"); path && *path) return path;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&SimulatorLibraryPath), &info) && info.dli_fname)
        return (std::filesystem::path(info.dli_fname).parent_path() / kSimulatorLibrary).string();
    return kSimulatorLibrary;
}

void Choose() {
    const char* env = std::getenv("OCELLAN_USB");
    std::string choice = env ? env : "";
    if (choice.empty() || choice == "libusb") {
        g_chosen = &backend::Libusb();
        return;
    }
    if (choice != "sim") {
        g_problem = "OCELLAN_USB=" + choice + " names no backend (sim or libusb)";
        return;
    }
    if (g_installed.load(std::memory_order_acquire)) return;  // linked into the process
    std::string path = SimulatorLibraryPath();
    // Never unloaded: its bus lives as long as the process.
    if (!dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
        const char* error = dlerror();
        g_problem = "simulated bus not loaded: " + std::string(error ? error : path);
        return;
    }
    if (!g_installed.load(std::memory_order_acquire))
        g_problem = "simulated bus not loaded: " + path + " installed no backend";
}

}  // namespace

namespace detail {

backend::Backend* ActiveBackend() {
    if (auto* b = g_installed.load(std::memory_order_acquire)) return b;
    std::call_once(g_chooseOnce, Choose);
    if (auto* b = g_installed.load(std::memory_order_acquire)) return b;
    return g_chosen;
}

}  // namespace detail

namespace backend {
void Install(Backend* b) {
    g_installed.store(b, std::memory_order_release);
}
}  // namespace backend

std::string_view BackendName() {
    backend::Backend* b = detail::ActiveBackend();
    return b ? b->Name() : "none";
}

std::string BackendProblem() {
    backend::Backend* b = detail::ActiveBackend();
    return b ? b->Problem() : g_problem;
}

}  // namespace platform::usb
