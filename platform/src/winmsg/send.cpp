// The sending end: find by title, post and send, over one connection per thread and window.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/debug_log.h"
#include "platform/winmsg.h"
#include "wire.h"

namespace platform::winmsg {

using detail::MakePacket;
using detail::Packet;
using detail::PacketKind;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<std::int64_t> g_defaultTimeoutMs{10000};

// Connections a thread keeps open; the least recently used one goes beyond this.
constexpr std::size_t kCachedConnections = 16;

// Each sending thread keeps its own connection to each window. One connection per thread is
// what keeps that thread's messages in order, and its sequence numbers tell a late answer
// from the one a send is waiting for.
struct Connection {
    std::filesystem::path endpoint;
    int fd = -1;
    std::uint64_t nextSequence = 1;
    Clock::time_point lastUse;
};

enum class Reach { Connected, Busy, Gone };

// Discards answers that came after their send gave up; false when the window has closed.
bool DrainLateAnswers(const Connection& c) {
    for (;;) {
        Packet packet;
        switch (detail::ReadPacket(c.fd, packet)) {
            case detail::ReadOutcome::Packet:
            case detail::ReadOutcome::Malformed:
                continue;
            case detail::ReadOutcome::Nothing:
                return true;
            case detail::ReadOutcome::HungUp:
                return false;
        }
    }
}

class ConnectionCache {
  public:
    ~ConnectionCache() {
        for (auto& c : m_connections) ::close(c->fd);
    }

    // A live connection to the window, made when there is none. Without a deadline a full
    // backlog gives Busy at once; with one, connecting is retried until then.
    Reach Acquire(const WindowRef& window, const Clock::time_point* deadline, Connection*& out) {
        // A connection to a window that has closed reads as ended; the title's owner is then
        // another window, or none.
        Connection* cached = Find(window.endpoint);
        if (cached && !DrainLateAnswers(*cached)) {
            Drop(cached);
            cached = nullptr;
        }
        if (!cached) {
            Reach reach = Connect(window, deadline, cached);
            if (reach != Reach::Connected) return reach;
        }
        cached->lastUse = Clock::now();
        out = cached;
        return Reach::Connected;
    }

    void Drop(Connection* c) {
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if (it->get() == c) {
                ::close(c->fd);
                m_connections.erase(it);
                return;
            }
        }
    }

  private:
    Connection* Find(const std::filesystem::path& endpoint) {
        for (auto& c : m_connections)
            if (c->endpoint == endpoint) return c.get();
        return nullptr;
    }

    Reach Connect(const WindowRef& window, const Clock::time_point* deadline, Connection*& out) {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return Reach::Gone;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string& path = window.endpoint.native();
        if (path.size() >= sizeof address.sun_path) {
            ::close(fd);
            return Reach::Gone;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        for (;;) {
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                break;
            if (errno == EINTR) continue;
            if (errno == EAGAIN && deadline && Clock::now() < *deadline) {
                // The backlog is full: the receiver is behind. A send may wait for it.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            Reach reach = errno == EAGAIN ? Reach::Busy : Reach::Gone;
            ::close(fd);
            return reach;
        }
        auto uid = detail::PeerUid(fd);
        if (!uid || *uid != ::geteuid()) {
            debug_log::Printf("-> window \"%s\" belongs to uid %d: not used <-\n",
                              window.title.c_str(), uid ? static_cast<int>(*uid) : -1);
            ::close(fd);
            return Reach::Gone;
        }
        if (m_connections.size() >= kCachedConnections) {
            Connection* oldest = m_connections.front().get();
            for (auto& c : m_connections)
                if (c->lastUse < oldest->lastUse) oldest = c.get();
            Drop(oldest);
        }
        auto c = std::make_unique<Connection>();
        c->endpoint = window.endpoint;
        c->fd = fd;
        out = c.get();
        m_connections.push_back(std::move(c));
        return Reach::Connected;
    }

    std::vector<std::unique_ptr<Connection>> m_connections;
};

thread_local ConnectionCache t_connections;

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left, 1 << 30));
}

void LogTimeout(const WindowRef& window, std::uint32_t message, std::uint64_t wParam,
                std::chrono::milliseconds timeout) {
    debug_log::Printf(
        "-> SendMessage to \"%s\" (message %u, wParam %llu): no answer within %lld ms <-\n",
        window.title.c_str(), message, static_cast<unsigned long long>(wParam),
        static_cast<long long>(timeout.count()));
}

}  // namespace

std::optional<WindowRef> FindWindow(std::string_view title) {
    std::error_code error;
    auto paths = detail::PathsFor(title, error);
    if (!paths) return std::nullopt;
    WindowRef window{std::string(title), paths->socket};
    // An endpoint nobody listens on was left by a dead owner: no window. The connection made
    // here serves this thread's next message.
    Connection* connection = nullptr;
    if (t_connections.Acquire(window, nullptr, connection) == Reach::Gone) return std::nullopt;
    return window;
}

bool PostMessage(const WindowRef& window, std::uint32_t message, std::uint64_t wParam,
                 std::int64_t lParam) {
    Packet packet = MakePacket(PacketKind::Post, message, 0, wParam, lParam);
    // A second try covers a cached connection that closed since it was last checked.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Connection* c = nullptr;
        if (t_connections.Acquire(window, nullptr, c) != Reach::Connected) return false;
        ssize_t n = ::send(c->fd, &packet, sizeof packet, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(sizeof packet)) return true;
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;  // queue full: dropped
        t_connections.Drop(c);
    }
    return false;
}

SendResult SendMessage(const WindowRef& window, std::uint32_t message, std::uint64_t wParam,
                       std::int64_t lParam, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    Connection* c = nullptr;
    switch (t_connections.Acquire(window, &deadline, c)) {
        case Reach::Connected:
            break;
        case Reach::Gone:
            return {SendStatus::NoWindow, 0};
        case Reach::Busy:
            LogTimeout(window, message, wParam, timeout);
            return {SendStatus::TimedOut, 0};
    }
    const std::uint64_t sequence = c->nextSequence++;
    Packet request = MakePacket(PacketKind::Send, message, sequence, wParam, lParam);
    for (;;) {
        ssize_t n = ::send(c->fd, &request, sizeof request, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(sizeof request)) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{c->fd, POLLOUT, 0};
            if (::poll(&p, 1, RemainingMs(deadline)) == 0) {
                LogTimeout(window, message, wParam, timeout);
                return {SendStatus::TimedOut, 0};
            }
            continue;
        }
        t_connections.Drop(c);
        return {SendStatus::PeerGone, 0};
    }
    for (;;) {
        pollfd p{c->fd, POLLIN, 0};
        int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            // The connection stays: the answer may still come, and is discarded then.
            LogTimeout(window, message, wParam, timeout);
            return {SendStatus::TimedOut, 0};
        }
        Packet reply;
        detail::ReadOutcome outcome = detail::ReadPacket(c->fd, reply);
        if (outcome == detail::ReadOutcome::HungUp) {
            t_connections.Drop(c);
            return {SendStatus::PeerGone, 0};
        }
        if (outcome == detail::ReadOutcome::Packet && detail::IsValid(reply) &&
            reply.kind == PacketKind::Reply && reply.sequence == sequence) {
            return {SendStatus::Answered, reply.lParam};
        }
        // An answer to an earlier send that gave up, or a malformed record: dropped.
    }
}

SendResult SendMessage(const WindowRef& window, std::uint32_t message, std::uint64_t wParam,
                       std::int64_t lParam) {
    return SendMessage(window, message, wParam, lParam, DefaultSendTimeout());
}

std::chrono::milliseconds DefaultSendTimeout() {
    return std::chrono::milliseconds(g_defaultTimeoutMs.load());
}

void SetDefaultSendTimeout(std::chrono::milliseconds timeout) {
    g_defaultTimeoutMs.store(timeout.count());
}

}  // namespace platform::winmsg
