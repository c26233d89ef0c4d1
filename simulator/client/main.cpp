// golf-client-peer: the golf client's stand-in on the command line.
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "golf_client_peer.h"
#include "message_format.h"
#include "sorvane/client_link.h"

namespace {

using namespace std::chrono_literals;
using sim::client::PeerRequest;

// Printed to stdout for --help and to stderr after any command line Parse refuses.
constexpr const char* kUsage =
    "Usage: golf-client-peer [options]\n"
    "Stands in for the golf client: registers the window \"DuvixGolf_Client\", prints one line\n"
    "per message it receives, and sends the client's requests to the window \"Sorvane\".\n"
    "  --create-shm            make the client block at start, before the sensor does: the file\n"
    "                          \"fxgji_hmkiwu_zuo\" of the window directory, 40960 bytes, mode "
    "0600\n"
    "  --requests-only         register no window: send the requests, print the answers, end\n"
    "  --hold-shot-ms N        hold the answer to each SENSOR_SHOT_RESULT for N ms\n"
    "  --answer N              the result of every send it handles (default 0)\n"
    "  --log FILE              also write each message and request as a JSON line to FILE\n"
    "  --post CODE[=LPARAM]    post a request: 7100=CLUB, 7106, 7112, or 9024 (window lock)\n"
    "  --send CODE[=LPARAM]    send a request and wait for its answer\n"
    "  --send-timeout-ms N     bound of each send request (default 10000)\n"
    "  --wait-for-sensor-ms N  before the requests, wait up to N ms for the window \"Sorvane\"\n"
    "  --delay-ms N            wait N ms before the requests\n"
    "  --exit-after N          end once N messages were received\n"
    "  --exit-after-ms N       end after N ms (default: run until interrupted)\n";

// The handler only sets this flag; every waiting loop in main polls it between sleeps of 10 or 20
// ms, so SIGINT or SIGTERM ends the program within one such step.
volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void OnSignal(int) {
    g_interrupted = 1;
}

// A value of -1 in exitAfter or exitAfterMs means no such bound; requests keep their command-line
// order and are sent in it.
struct Arguments {
    sim::client::PeerOptions peer;
    std::string logPath;
    std::vector<PeerRequest> requests;
    bool requestsOnly = false;
    std::int64_t sendTimeoutMs = 10000;
    std::int64_t waitForSensorMs = 0;
    std::int64_t delayMs = 0;
    std::int64_t exitAfter = -1;
    std::int64_t exitAfterMs = -1;
};

// Accepts only a whole decimal integer in int64 range: "12x", an empty string and overflow all
// fail; from_chars takes a leading minus but no plus sign or spaces.
bool ParseNumber(std::string_view text, std::int64_t& value) {
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// "7100=3" gives code 7100 and lParam 3; without '=' find returns npos, substr(0, npos) is the
// whole text and lParam stays 0. A negative code is refused, a negative lParam is not.
bool ParseRequest(std::string_view text, PeerRequest::Mode mode, PeerRequest& request) {
    std::int64_t code = 0, lParam = 0;
    auto equals = text.find('=');
    if (!ParseNumber(text.substr(0, equals), code) || code < 0) return false;
    if (equals != std::string_view::npos && !ParseNumber(text.substr(equals + 1), lParam))
        return false;
    request.mode = mode;
    // The lock code becomes its own message with wParam 0, so "9024" posts SENSOR_LOCK_WINDOW, not
    // SENSOR_CLIENT_MESSAGE with code 9024.
    if (code == SENSOR_LOCK_WINDOW) {
        request.message = SENSOR_LOCK_WINDOW;
        request.code = 0;
    } else {
        request.message = SENSOR_CLIENT_MESSAGE;
        request.code = static_cast<std::uint64_t>(code);
    }
    request.lParam = lParam;
    return true;
}

// Returns false (after saying why) for a command line that cannot be used.
bool Parse(int argc, char** argv, Arguments& args, bool& help) {
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        // Help ends parsing at once with success; options after it are never looked at.
        if (option == "--help" || option == "-h") {
            help = true;
            return true;
        }
        if (option == "--create-shm") {
            args.peer.createSharedMemory = true;
            continue;
        }
        if (option == "--requests-only") {
            args.requestsOnly = true;
            continue;
        }
        // Every other option, known or not, takes the next argument as its value, so an option in
        // last place is refused here.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "golf-client-peer: %s needs a value\n", argv[i]);
            return false;
        }
        std::string_view value = argv[++i];
        std::int64_t number = 0;
        bool ok = true;
        if (option == "--log") {
            args.logPath = std::string(value);
        } else if (option == "--post" || option == "--send") {
            PeerRequest request;
            ok = ParseRequest(
                value, option == "--send" ? PeerRequest::Mode::Send : PeerRequest::Mode::Post,
                request);
            if (ok) args.requests.push_back(request);
        } else if (!ParseNumber(value, number) || (option != "--answer" && number < 0)) {
            ok = false;
        } else if (option == "--hold-shot-ms") {
            args.peer.holdShotResult = std::chrono::milliseconds(number);
        } else if (option == "--answer") {
            args.peer.answer = number;
        } else if (option == "--send-timeout-ms") {
            args.sendTimeoutMs = number;
        } else if (option == "--wait-for-sensor-ms") {
            args.waitForSensorMs = number;
        } else if (option == "--delay-ms") {
            args.delayMs = number;
        } else if (option == "--exit-after") {
            args.exitAfter = number;
        } else if (option == "--exit-after-ms") {
            args.exitAfterMs = number;
        } else {
            // i was already moved onto the value, so argv[i - 1] is the option itself.
            std::fprintf(stderr, "golf-client-peer: unknown option %s\n", argv[i - 1]);
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "golf-client-peer: bad value for %s: %s\n", argv[i - 1], argv[i]);
            return false;
        }
    }
    return true;
}

// Lines come from the peer's thread and from the requests; each is written whole.
class Output {
  public:
    // An empty path means no log and counts as success; "w" truncates a file that already exists.
    bool OpenLog(const std::string& path) {
        if (path.empty()) return true;
        m_log = std::fopen(path.c_str(), "w");
        return m_log != nullptr;
    }
    ~Output() {
        if (m_log) std::fclose(m_log);
    }
    // The mutex keeps a stdout line and its JSON line together against the other thread; flushing
    // after each line lets a reader of redirected output see lines while the program still runs.
    void Write(const std::string& line, const std::string& json) {
        std::lock_guard lock(m_mutex);
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
        if (m_log) {
            std::fputs((json + "\n").c_str(), m_log);
            std::fflush(m_log);
        }
    }

  private:
    std::mutex m_mutex;
    std::FILE* m_log = nullptr;
};

bool Interrupted() {
    return g_interrupted != 0;
}

}  // namespace

// Exit codes: 2 for a refused command line, 1 when the log cannot be opened or the peer cannot
// start, 0 otherwise, interrupts included.
int main(int argc, char** argv) {
    Arguments args;
    bool help = false;
    if (!Parse(argc, argv, args, help)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Declared before peer so it is destroyed after it: the onMessage lambda captures output by
    // reference and runs on the peer's thread until the peer is gone.
    Output output;
    if (!output.OpenLog(args.logPath)) {
        std::fprintf(stderr, "golf-client-peer: cannot write %s\n", args.logPath.c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    // Taken before the peer starts and before the waits, so --exit-after-ms counts the sensor
    // wait, the delay and the requests too.
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<sim::client::GolfClientPeer> peer;
    // With --requests-only no peer exists, so no window is registered and no shared memory made;
    // the program returns right after the requests.
    if (!args.requestsOnly) {
        args.peer.onMessage = [&](const sim::client::ReceivedMessage& m) {
            output.Write(sim::client::DescribeMessage(m), sim::client::MessageJson(m));
        };
        std::error_code error;
        peer = sim::client::GolfClientPeer::Start(args.peer, error);
        if (!peer) {
            std::fprintf(stderr, "golf-client-peer: cannot start: %s\n", error.message().c_str());
            return 1;
        }
    }

    // Polls every 20 ms; when the window never appears in time the requests still go and report no
    // window.
    if (args.waitForSensorMs > 0) {
        auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(args.waitForSensorMs);
        while (!Interrupted() && !platform::winmsg::FindWindow(SENSOR_WINDOW_TITLE) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
        }
    }
    auto delayUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(args.delayMs);
    while (!Interrupted() && std::chrono::steady_clock::now() < delayUntil)
        std::this_thread::sleep_for(10ms);
    // Requests go one at a time, a send blocking up to its timeout, and each outcome is printed
    // before the next request.
    for (const PeerRequest& request : args.requests) {
        if (Interrupted()) break;
        auto outcome =
            sim::client::SendRequest(request, std::chrono::milliseconds(args.sendTimeoutMs));
        output.Write(sim::client::DescribeOutcome(outcome), sim::client::OutcomeJson(outcome));
    }
    if (!peer) return 0;

    auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    // With --exit-after 3 the loop stops once three messages are recorded; --exit-after 0 stops at
    // once.
    while (!Interrupted()) {
        if (args.exitAfterMs >= 0 && elapsed() >= std::chrono::milliseconds(args.exitAfterMs))
            break;
        if (args.exitAfter >= 0 &&
            peer->MessageCount() >= static_cast<std::size_t>(args.exitAfter)) {
            break;
        }
        // Returns as soon as one message beyond the current count arrives, or after 20 ms, so the
        // bounds are checked on each message and the flag within 20 ms.
        peer->WaitForMessages(peer->MessageCount(), 20ms);
    }
    return 0;
}
