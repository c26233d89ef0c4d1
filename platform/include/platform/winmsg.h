#pragma once
// Window messages between the processes of one user, in place of finding a window by its
// title and sending or posting it a message.
//
// A window registers under its title; any thread of any process of the same user finds it by
// that title and posts or sends it a message (number, wParam, lParam). Endpoints are Unix
// sequenced-packet sockets in a per-user directory of mode 0700: $SORVANE_WINDOW_DIR when
// set, otherwise "<runtime dir>/sorvane-windows". Both ends check the other's uid; a
// connection from another user is refused and its messages are dropped.
//
// What callers may rely on:
// - A window that does not exist, or whose owner has died, loses the message silently, as a
//   missing window does. Nothing is retried.
// - A record that is no message (of another size, an empty one included, or not of our
//   format) is dropped with a debug line, and the connection it came on stays open.
// - Posts never block. A window whose queue is full drops the post (PostMessage says so).
// - Messages from one thread to one window arrive in the order they were posted or sent.
// - A send blocks until the window's handler has returned, and carries its result. A window
//   that goes away meanwhile ends the wait at once; one that does not answer within the bound
//   ends it with SendStatus::TimedOut (logged), and its late answer is discarded.
// - Each window has one receiver thread that hands the messages, in arrival order, to the
//   owner's dispatcher, so the handler runs on the owner's thread (its UI thread, or a
//   MessageLoop). No lock is held while the handler runs: it may run a nested loop that goes on
//   dispatching. A send is answered only after its handler ran.
// - A send from the owner's thread to its own window cannot be handled while that thread waits:
//   it ends with TimedOut. Call the handler directly instead.
// - A window holds at most kMaxConnections connections at once (each sending thread of each
//   process keeps one). Past that, a new connection is closed as soon as it is accepted: its
//   messages are lost (a send ends with PeerGone), with at most one debug line a second. The
//   connections already held go on.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::winmsg {

inline constexpr std::size_t kMaxConnections = 64;

struct Message {
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    bool sent = false;  // a send: the sender waits for the handler's result
    std::chrono::steady_clock::time_point received;  // when the receiver thread read it
};

// Runs on the owner's thread; its result answers a send and is ignored for a post.
using Handler = std::function<std::int64_t(const Message&)>;

// Hands a task to the owner's thread. Tasks must run in the order given, and the call must
// not wait for the task to run.
using Dispatcher = std::function<void(std::function<void()>)>;

struct WindowOptions {
    // Connections are accepted only from processes running as this uid; by default our own
    // effective uid. Tests set another to see the refusal.
    std::optional<std::uint32_t> expectedPeerUid;
    // Messages read but not yet handled. At the limit the receiver stops reading, the senders'
    // socket queues fill up, and further posts are dropped at the sender.
    std::size_t maxPending = 10000;
    // Called on the receiver thread with each message just before its task is handed to the
    // dispatcher, so that the owner can know what waits in its queue. Must not block.
    std::function<void(const Message&)> onQueued;
};

// A registered window. Destroy it on the owner's thread (or once the dispatcher no longer runs
// tasks): a handler that is running keeps running, and those not yet run are skipped.
class Window {
  public:
    // Fails with std::errc::address_in_use when a live window holds the title; an endpoint
    // left behind by a dead owner is replaced. Fails with std::errc::invalid_argument for an
    // empty title, handler or dispatcher, and std::errc::filename_too_long when the endpoint path
    // does not fit.
    static std::unique_ptr<Window> Register(std::string_view title, Handler handler,
                                            Dispatcher dispatcher, std::error_code& error,
                                            const WindowOptions& options = {});
    // Unregisters the title, then stops and joins the receiver. Senders waiting for an answer
    // return at once; messages not yet handled are dropped.
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& Title() const;

    struct State;
    explicit Window(std::unique_ptr<State> state);

  private:
    std::unique_ptr<State> m_state;
};

// A window found by title. It names the title's endpoint: once that window has closed, its
// messages are lost, or reach the window that has registered the title since.
struct WindowRef {
    std::string title;
    std::filesystem::path endpoint;
};

// The window registered under `title` whose owner is alive, or nothing.
std::optional<WindowRef> FindWindow(std::string_view title);

// Never blocks. False when the message was not queued: the window is gone, or its queue is
// full and the post was dropped.
bool PostMessage(const WindowRef& window, std::uint32_t message, std::uint64_t wParam,
                 std::int64_t lParam);

enum class SendStatus {
    Answered,  // the handler ran; `result` is its result
    NoWindow,  // no live window at the reference
    PeerGone,  // the window went away (or refused us) before it answered
    TimedOut,  // no answer within the bound; a late answer is discarded
};

struct SendResult {
    SendStatus status = SendStatus::NoWindow;
    std::int64_t result = 0;  // 0 unless answered
    bool Answered() const { return status == SendStatus::Answered; }
};

SendResult SendMessage(const WindowRef& window, std::uint32_t message, std::uint64_t wParam,
                       std::int64_t lParam, std::chrono::milliseconds timeout);
// Waits at most DefaultSendTimeout().
SendResult SendMessage(const WindowRef& window, std::uint32_t message, std::uint64_t wParam,
                       std::int64_t lParam);

// The bound of a send that gives none: 10 s, generous for a busy peer. Tests shorten it.
std::chrono::milliseconds DefaultSendTimeout();
void SetDefaultSendTimeout(std::chrono::milliseconds timeout);

// The directory windows register in; created with mode 0700 when missing. Nothing when it
// cannot be made or is not private to this user.
std::optional<std::filesystem::path> WindowDirectory(std::error_code& error);

}  // namespace platform::winmsg
