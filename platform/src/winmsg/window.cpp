// The receiving end: one listener per title and one receiver thread per window.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/debug_log.h"
#include "platform/winmsg.h"
#include "wire.h"

namespace platform::winmsg {

using detail::MakePacket;
using detail::Packet;
using detail::PacketKind;

namespace {

// Packets read from one connection before the others get their turn.
constexpr int kReadBurst = 64;

// Refusals and failures to accept are said at most this often: a peer that keeps connecting
// must not flood the debug output.
constexpr auto kAcceptLinePeriod = std::chrono::seconds(1);

// Says what happened to connections at most once a period, with the count since the last line.
class RateLimitedLine {
  public:
    template <typename Print>
    void Note(Print print) {
        ++m_count;
        const auto now = std::chrono::steady_clock::now();
        if (m_said && now - m_last < kAcceptLinePeriod) return;
        print(m_count);
        m_count = 0;
        m_last = now;
        m_said = true;
    }

  private:
    std::size_t m_count = 0;
    std::chrono::steady_clock::time_point m_last;
    bool m_said = false;
};

sockaddr_un AddressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);  // length checked
    return address;
}

// True when a window answers at `path`: a live owner that did not take the title's lock
// must not lose its endpoint either.
bool SomeoneListens(const std::filesystem::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_un address = AddressOf(path);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    bool listening = rc == 0 || errno == EAGAIN;
    ::close(fd);
    return listening;
}

// One accepted connection, shared by the receiver and the tasks that answer its sends, so that
// its descriptor stays open (and is never reused for another file) until the last answer.
struct Connection {
    explicit Connection(int descriptor) : fd(descriptor) {}
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    const int fd;
};

void Answer(const Connection& connection, std::uint64_t sequence, std::int64_t result) {
    Packet reply = MakePacket(PacketKind::Reply, 0, sequence, 0, result);
    // A sender that gave up or died makes this fail, and then nobody needs the answer.
    (void)::send(connection.fd, &reply, sizeof reply, MSG_DONTWAIT | MSG_NOSIGNAL);
}

// What the tasks on the owner's thread share with the receiver; outlives the window when
// tasks are still queued.
struct Shared {
    Shared(Handler h, std::size_t limit, int wake)
        : handler(std::move(h)), maxPending(limit), wakeFd(wake) {}
    ~Shared() { ::close(wakeFd); }

    void Wake() const {
        std::uint64_t one = 1;
        (void)::write(wakeFd, &one, sizeof one);
    }

    // The receiver pauses at the limit; the task that makes room resumes it.
    void TaskDone() {
        if (pending.fetch_sub(1) == maxPending) Wake();
    }

    const Handler handler;
    const std::size_t maxPending;
    const int wakeFd;
    std::atomic<bool> open{true};
    std::atomic<std::size_t> pending{0};
};

}  // namespace

struct Window::State {
    std::string title;
    Dispatcher dispatcher;
    std::function<void(const Message&)> onQueued;
    std::uint32_t expectedUid = 0;
    detail::EndpointPaths paths;
    int lockFd = -1;
    int listenFd = -1;
    std::shared_ptr<Shared> shared;
    std::vector<std::shared_ptr<Connection>> connections;  // receiver thread only
    RateLimitedLine refusals;                              // receiver thread only
    RateLimitedLine acceptFailures;                        // receiver thread only
    std::atomic<bool> stop{false};
    std::thread receiver;

    ~State() {
        if (listenFd >= 0) ::close(listenFd);
        if (lockFd >= 0) ::close(lockFd);  // releases the title
    }

    void Run();
    void AcceptAll();
    bool ReadFrom(const std::shared_ptr<Connection>& connection);
    void Deliver(const std::shared_ptr<Connection>& connection, const Packet& packet);
};

void Window::State::Run() {
    std::vector<pollfd> fds;
    while (!stop.load()) {
        // At the limit the connections are left out altogether: one that has hung up would
        // wake the poll at once, and its unread messages must still be read once there is room.
        const bool paused = shared->pending.load() >= shared->maxPending;
        const std::size_t polled = paused ? 0 : connections.size();
        fds.clear();
        fds.push_back({shared->wakeFd, POLLIN, 0});
        fds.push_back({listenFd, POLLIN, 0});
        for (std::size_t i = 0; i < polled; ++i) fds.push_back({connections[i]->fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR) {
                debug_log::Printf("-> window \"%s\": poll failed (%s) <-\n", title.c_str(),
                                  std::strerror(errno));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            (void)::read(shared->wakeFd, &count, sizeof count);
        }
        if (stop.load()) break;

        // fds[2 + i] belongs to connections[i] as they were before this round's accepts.
        for (std::size_t i = polled; i-- > 0;) {
            short revents = fds[i + 2].revents;
            bool closed = false;
            if (revents & POLLIN) {
                closed = !ReadFrom(connections[i]);
            } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
                closed = true;
            }
            if (closed) connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (fds[1].revents & POLLIN) AcceptAll();
    }
}

void Window::State::AcceptAll() {
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE) {
                const int code = errno;
                acceptFailures.Note([&](std::size_t count) {
                    debug_log::Printf("-> window \"%s\": cannot accept (%s), %zu times <-\n",
                                      title.c_str(), std::strerror(code), count);
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no busy loop
            }
            return;
        }
        if (connections.size() >= kMaxConnections) {
            // Refused at once, so that the peer does not wait, and so that no process of ours
            // can take every descriptor of the window's owner by connecting without end.
            ::close(fd);
            refusals.Note([&](std::size_t count) {
                debug_log::Printf("-> window \"%s\": refused %zu connections, %zu open <-\n",
                                  title.c_str(), count, connections.size());
            });
            continue;
        }
        auto uid = detail::PeerUid(fd);
        if (!uid || *uid != expectedUid) {
            debug_log::Printf("-> window \"%s\": refused a connection from uid %d <-\n",
                              title.c_str(), uid ? static_cast<int>(*uid) : -1);
            ::close(fd);
            continue;
        }
        connections.push_back(std::make_shared<Connection>(fd));
    }
}

// False when the connection has closed.
bool Window::State::ReadFrom(const std::shared_ptr<Connection>& connection) {
    for (int i = 0; i < kReadBurst && shared->pending.load() < shared->maxPending; ++i) {
        Packet packet;
        switch (detail::ReadPacket(connection->fd, packet)) {
            case detail::ReadOutcome::Nothing:
                return true;
            case detail::ReadOutcome::HungUp:
                return false;
            case detail::ReadOutcome::Packet:
                if (detail::IsValid(packet) && packet.kind != PacketKind::Reply) {
                    Deliver(connection, packet);
                    continue;
                }
                break;
            case detail::ReadOutcome::Malformed:
                break;
        }
        debug_log::Printf("-> window \"%s\": dropped a malformed message <-\n", title.c_str());
    }
    return true;
}

void Window::State::Deliver(const std::shared_ptr<Connection>& connection, const Packet& packet) {
    Message message;
    message.message = packet.message;
    message.wParam = packet.wParam;
    message.lParam = packet.lParam;
    message.sent = packet.kind == PacketKind::Send;
    message.received = std::chrono::steady_clock::now();
    std::shared_ptr<Connection> answerTo = message.sent ? connection : nullptr;
    shared->pending.fetch_add(1);
    if (onQueued) onQueued(message);
    dispatcher(
        [shared = shared, answerTo = std::move(answerTo), message, sequence = packet.sequence] {
            if (shared->open.load()) {
                std::int64_t result = shared->handler(message);
                if (answerTo) Answer(*answerTo, sequence, result);
            }
            shared->TaskDone();
        });
}

std::unique_ptr<Window> Window::Register(std::string_view title, Handler handler,
                                         Dispatcher dispatcher, std::error_code& error,
                                         const WindowOptions& options) {
    if (!handler || !dispatcher) {
        error = std::make_error_code(std::errc::invalid_argument);
        return nullptr;
    }
    auto paths = detail::PathsFor(title, error);
    if (!paths) return nullptr;
    auto fail = [&error](int code) {
        error.assign(code, std::generic_category());
        return nullptr;
    };

    auto state = std::make_unique<State>();
    state->title = std::string(title);
    state->dispatcher = std::move(dispatcher);
    state->onQueued = options.onQueued;
    state->expectedUid = options.expectedPeerUid.value_or(::geteuid());
    state->paths = *paths;

    // The lock says whether the title's owner lives; the kernel drops it when the owner dies.
    state->lockFd = ::open(paths->lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (state->lockFd < 0) return fail(errno);
    if (::flock(state->lockFd, LOCK_EX | LOCK_NB) != 0) {
        return fail(errno == EWOULDBLOCK ? EADDRINUSE : errno);
    }
    if (SomeoneListens(paths->socket)) return fail(EADDRINUSE);
    if (::unlink(paths->socket.c_str()) != 0 && errno != ENOENT) return fail(errno);

    state->listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (state->listenFd < 0) return fail(errno);
    sockaddr_un address = AddressOf(paths->socket);
    if (::bind(state->listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(errno);
    if (::listen(state->listenFd, SOMAXCONN) != 0) {
        int code = errno;
        ::unlink(paths->socket.c_str());
        return fail(code);
    }

    int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        int code = errno;
        ::unlink(paths->socket.c_str());
        return fail(code);
    }
    state->shared = std::make_shared<Shared>(std::move(handler),
                                             std::max<std::size_t>(options.maxPending, 1), wakeFd);
    State* raw = state.get();
    state->receiver = std::thread([raw] { raw->Run(); });
    error.clear();
    return std::make_unique<Window>(std::move(state));
}

Window::Window(std::unique_ptr<State> state) : m_state(std::move(state)) {}

Window::~Window() {
    State& s = *m_state;
    s.shared->open.store(false);
    // Remove the name first, so that nobody connects to a window that is closing.
    ::unlink(s.paths.socket.c_str());
    s.stop.store(true);
    s.shared->Wake();
    s.receiver.join();
    // Senders waiting for an answer see the hang-up at once, even while a queued task still
    // holds its connection.
    for (const auto& c : s.connections) ::shutdown(c->fd, SHUT_RDWR);
    s.connections.clear();
}

const std::string& Window::Title() const {
    return m_state->title;
}

}  // namespace platform::winmsg
