// A stand-in for the sensor program: the real application entry (single instance, toolkit,
// modal run) around a dialog that records what happened instead of opening cameras.
//
//   (no arguments)              as the relauncher starts it: records into
//                               "./sorvane3_standin.txt" and ends
//   <record> quick              records and ends
//   <record> hold <release>     keeps the dialog open until the file <release> exists
//   <record> spawn <program> <release>
//                               starts <program> as "<record>.child idle <release>" (this
//                               stand-in, by absolute path), then ends
//   <record> idle <release>     no application at all: waits for <release> (the spawned child)
//
// The record holds one line per step: "start", "argc=", "exe=", "cwd=", "dialog",
// "numeric=" (how "%f" prints 1.5 inside the dialog), "child=" and "end"; the idle child
// records "idle" and "released".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/sorvane_app.h"
#include "platform/process.h"

namespace {

std::filesystem::path g_record = "sorvane3_standin.txt";

void Record(const std::string& line) {
    std::ofstream(g_record, std::ios::app) << line << '\n';
}

// Bounded, so that a test that fails half-way leaves nothing running for long.
void WaitForFile(const std::filesystem::path& file, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A held dialog keeps the single-instance lock while its test starts other programs, the real
// sensor among them, which would run on for good if the lock went early: on a loaded machine
// that takes a while. Its test ends it, or the system does when the test ends. A spawned idle
// child belongs to no test and keeps the short bound.
constexpr std::chrono::seconds kHoldLimit{600};
constexpr std::chrono::seconds kIdleLimit{60};

class CRecordingDialog final : public ISorvaneMainDialog {
  public:
    CRecordingDialog(std::string mode, std::vector<std::string> extra)
        : m_mode(std::move(mode)), m_extra(std::move(extra)) {}

    int DoModal() override {
        Record("dialog");
        char number[32];
        std::snprintf(number, sizeof number, "%f", 1.5);
        Record(std::string("numeric=") + number);
        if (m_mode == "hold" && !m_extra.empty()) WaitForFile(m_extra[0], kHoldLimit);
        if (m_mode == "spawn" && m_extra.size() >= 2) {
            std::error_code error;
            auto pid = platform::process::Start(
                m_extra[0], {g_record.string() + ".child", "idle", m_extra[1]}, error);
            Record("child=" + (pid ? std::to_string(*pid) : "failed " + error.message()));
        }
        // "closable": the modal run ends when a close is asked for; "hang": a close asked for
        // never ends it (bounded, as every wait here).
        if (m_mode == "closable" || m_mode == "hang") {
            for (int i = 0; i < 6000 && !(m_mode == "closable" && m_closeAsked.load()); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Record(m_closeAsked.load() ? "closed" : "not closed");
        }
        return 1;
    }
    bool RequestClose() override {
        if (!m_closeAsked.exchange(true)) Record("close asked");
        return true;
    }

  private:
    std::atomic<bool> m_closeAsked{false};
    std::string m_mode;
    std::vector<std::string> m_extra;
};

}  // namespace

int main(int argc, char** argv) {
    std::string mode = "quick";
    std::vector<std::string> extra;
    if (argc >= 3) {
        g_record = argv[1];
        mode = argv[2];
        extra.assign(argv + 3, argv + argc);
    }
    if (mode == "idle") {
        Record("idle");
        if (!extra.empty()) WaitForFile(extra[0], kIdleLimit);
        Record("released");
        return 0;
    }
    Record("start");
    Record("argc=" + std::to_string(argc));
    std::error_code error;
    auto exe = platform::process::ExecutablePath(error);
    Record("exe=" + (exe ? exe->string() : std::string()));
    Record("cwd=" + std::filesystem::current_path().string());

    CSorvaneApp theApp(
        [&](platform::ui::Toolkit&) { return std::make_unique<CRecordingDialog>(mode, extra); });
    theApp.InitInstance(argc, argv);
    Record("end");
    return 0;
}
