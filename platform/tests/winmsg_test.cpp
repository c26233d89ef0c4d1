#include "platform/winmsg.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/debug_log.h"
#include "platform/message_loop.h"
#include "platform/testing/eventually.h"
#include "platform/testing/loop_thread.h"
#include "platform/testing/temp_env.h"
#include "wire.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::MessageLoop;
using platform::testing::LoopThread;
using platform::testing::RecordingWindow;
using platform::winmsg::FindWindow;
using platform::winmsg::kMaxConnections;
using platform::winmsg::Message;
using platform::winmsg::PostMessage;
using platform::winmsg::SendMessage;
using platform::winmsg::SendStatus;
using platform::winmsg::Window;
using platform::winmsg::WindowOptions;

namespace {

constexpr std::uint32_t kMessage = 8024;
constexpr auto kLongWait = 30s;  // only ever reached when something is broken

// A gate a handler waits at until the test opens it.
class Gate {
  public:
    void Open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void Wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

class WinmsgTest : public ::testing::Test {
  protected:
    WinmsgTest() : m_dirEnv("SORVANE_WINDOW_DIR", (m_temp / "windows").c_str()) {}

    std::unique_ptr<Window> Register(const std::string& title, platform::winmsg::Handler handler,
                                     MessageLoop& loop, const WindowOptions& options = {}) {
        std::error_code error;
        auto window =
            Window::Register(title, std::move(handler), loop.Dispatcher(), error, options);
        EXPECT_TRUE(window) << error.message();
        return window;
    }

    fs::path WindowDir() const { return m_temp / "windows"; }

    platform::testing::TempDir m_temp{"winmsg-test"};
    platform::testing::ScopedEnv m_dirEnv;
};

// Leaves a socket file behind as a process that died without cleaning up would.
void LeaveStaleEndpoint(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    ::close(fd);
}

// A raw connection to an endpoint, to send records no well-behaved sender would.
int ConnectTo(const fs::path& endpoint) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, endpoint.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SendRecord(int fd, const void* bytes, std::size_t size) {
    ASSERT_EQ(::send(fd, bytes, size, MSG_NOSIGNAL), static_cast<ssize_t>(size));
}

}  // namespace

TEST_F(WinmsgTest, MessagesToAnAbsentWindowAreLostWithoutError) {
    platform::debug_log::Capture log;
    std::error_code error;
    ASSERT_TRUE(platform::winmsg::WindowDirectory(error)) << error.message();
    LeaveStaleEndpoint(WindowDir() / "Dead.sock");

    EXPECT_FALSE(FindWindow("DuvixGolf_Client"));
    EXPECT_FALSE(FindWindow("Dead"));  // an endpoint of a dead owner is no window

    // A reference to a window that has closed since it was found.
    RecordingWindow gone("Gone");
    ASSERT_TRUE(gone.Registered());
    auto ref = FindWindow("Gone");
    ASSERT_TRUE(ref);
    gone.Close();
    EXPECT_FALSE(PostMessage(*ref, kMessage, 7102, 0));
    EXPECT_EQ(SendMessage(*ref, kMessage, 7101, 36, kLongWait).status, SendStatus::NoWindow);
    EXPECT_TRUE(gone.Messages().empty());
    EXPECT_EQ(log.Text(), "");
}

TEST_F(WinmsgTest, SendWaitsForTheHandlerOnItsOwnersThreadAndCarriesItsResult) {
    LoopThread owner;
    Gate gate;
    std::atomic<bool> released{false};
    std::atomic<bool> ranOnOwner{false};
    std::promise<void> handlerStarted;
    auto window = Register(
        "Sorvane",
        [&](const Message& m) {
            ranOnOwner = std::this_thread::get_id() == owner.Id();
            handlerStarted.set_value();
            gate.Wait();
            return m.lParam * 3 + 1;
        },
        owner.Loop());

    auto ref = FindWindow("Sorvane");
    ASSERT_TRUE(ref);
    auto result = std::async(std::launch::async, [&] {
        auto r = SendMessage(*ref, kMessage, 7106, 14, kLongWait);
        EXPECT_TRUE(released.load()) << "the send returned before its handler did";
        return r;
    });
    handlerStarted.get_future().wait();
    released = true;
    gate.Open();
    auto r = result.get();
    EXPECT_EQ(r.status, SendStatus::Answered);
    EXPECT_EQ(r.result, 43);
    EXPECT_TRUE(ranOnOwner.load());
}

TEST_F(WinmsgTest, MessageFieldsArriveWhole) {
    RecordingWindow seen("Fields", [](const Message& m) { return m.lParam; });
    ASSERT_TRUE(seen.Registered());
    auto ref = FindWindow("Fields");
    ASSERT_TRUE(ref);
    struct Case {
        std::uint32_t message;
        std::uint64_t wParam;
        std::int64_t lParam;
        bool send;
    };
    const Case cases[] = {{8024, 7101, 36, true},
                          {9024, 0, 0, false},
                          {8024, 0xFFFF'FFFF'FFFF'FFFFull, -1, true},
                          {8024, 7100, INT64_MIN, false},
                          {0xFFFF'FFFFu, 1ull << 40, INT64_MAX, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.message << " " << c.wParam << " " << c.lParam);
        if (c.send) {
            auto r = SendMessage(*ref, c.message, c.wParam, c.lParam, kLongWait);
            EXPECT_EQ(r.status, SendStatus::Answered);
            EXPECT_EQ(r.result, c.lParam);
        } else {
            EXPECT_TRUE(PostMessage(*ref, c.message, c.wParam, c.lParam));
        }
    }
    ASSERT_TRUE(seen.WaitForCount(std::size(cases)));
    auto got = seen.Messages();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, cases[i].message);
        EXPECT_EQ(got[i].wParam, cases[i].wParam);
        EXPECT_EQ(got[i].lParam, cases[i].lParam);
        EXPECT_EQ(got[i].sent, cases[i].send);
    }
}

TEST_F(WinmsgTest, ASendThatOutlastsTheBoundFailsAndItsLateAnswerIsDropped) {
    LoopThread owner;
    Gate gate;
    auto window = Register(
        "DuvixGolf_Client",
        [&](const Message& m) -> std::int64_t {
            if (m.lParam == 1) gate.Wait();  // a client that does not answer in time
            return m.lParam * 100;
        },
        owner.Loop());
    auto ref = FindWindow("DuvixGolf_Client");
    ASSERT_TRUE(ref);

    platform::debug_log::Capture log;
    auto late = SendMessage(*ref, kMessage, 7101, 1, 50ms);
    EXPECT_EQ(late.status, SendStatus::TimedOut);
    EXPECT_EQ(late.result, 0);
    EXPECT_TRUE(log.Contains("no answer within 50 ms")) << log.Text();

    // The held handler answers 100 now; the next send on this connection must get its own.
    gate.Open();
    auto next = SendMessage(*ref, kMessage, 7101, 2, kLongWait);
    EXPECT_EQ(next.status, SendStatus::Answered);
    EXPECT_EQ(next.result, 200);
}

TEST_F(WinmsgTest, TheDefaultBoundCanBeShortened) {
    LoopThread owner;
    Gate gate;
    auto window = Register(
        "Slow",
        [&](const Message&) {
            gate.Wait();
            return 1;
        },
        owner.Loop());
    auto ref = FindWindow("Slow");
    ASSERT_TRUE(ref);
    auto saved = platform::winmsg::DefaultSendTimeout();
    EXPECT_EQ(saved, 10s);
    platform::winmsg::SetDefaultSendTimeout(20ms);
    platform::debug_log::Capture log;
    EXPECT_EQ(SendMessage(*ref, kMessage, 7101, 36).status, SendStatus::TimedOut);
    platform::winmsg::SetDefaultSendTimeout(saved);
    gate.Open();
}

TEST_F(WinmsgTest, AWindowThatGoesAwayEndsAWaitingSendAtOnce) {
    auto owner = std::make_unique<LoopThread>();
    Gate gate;
    std::promise<void> handlerStarted;
    auto window = Register(
        "DuvixGolf_Client",
        [&](const Message&) {
            handlerStarted.set_value();
            gate.Wait();
            return 1;
        },
        owner->Loop());
    auto ref = FindWindow("DuvixGolf_Client");
    ASSERT_TRUE(ref);
    // The bound is far away: only the window's going can end this send.
    auto result =
        std::async(std::launch::async, [&] { return SendMessage(*ref, kMessage, 7101, 36, 1h); });
    handlerStarted.get_future().wait();
    window.reset();
    EXPECT_EQ(result.get().status, SendStatus::PeerGone);
    gate.Open();
    owner.reset();
    EXPECT_FALSE(FindWindow("DuvixGolf_Client"));
}

TEST_F(WinmsgTest, AnEmptyOrShortRecordIsDroppedAndTheConnectionStays) {
    using platform::winmsg::detail::MakePacket;
    using platform::winmsg::detail::Packet;
    using platform::winmsg::detail::PacketKind;
    RecordingWindow seen("Sorvane", [](const Message& m) { return m.lParam + 1; });
    ASSERT_TRUE(seen.Registered());
    platform::debug_log::Capture log;
    int fd = ConnectTo(WindowDir() / "Sorvane.sock");
    ASSERT_GE(fd, 0);
    const Packet post = MakePacket(PacketKind::Post, kMessage, 0, 7102, 3);
    const Packet send = MakePacket(PacketKind::Send, kMessage, 5, 7101, 36);
    SendRecord(fd, nullptr, 0);
    SendRecord(fd, &post, 3);
    SendRecord(fd, &post, sizeof post);
    SendRecord(fd, nullptr, 0);
    SendRecord(fd, &send, sizeof send);

    Packet reply{};
    ASSERT_EQ(::recv(fd, &reply, sizeof reply, 0), static_cast<ssize_t>(sizeof reply));
    EXPECT_EQ(reply.kind, PacketKind::Reply);
    EXPECT_EQ(reply.sequence, 5u);
    EXPECT_EQ(reply.lParam, 37);
    ASSERT_TRUE(seen.WaitForCount(2));
    EXPECT_EQ(seen.Messages()[0].wParam, 7102u);
    EXPECT_EQ(seen.Messages()[1].wParam, 7101u);
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>(3, "-> window \"Sorvane\": dropped a malformed message <-"));

    // A hang-up right after an empty record is still seen as one: the connection goes, and
    // is not read again and again as more empty records.
    SendRecord(fd, nullptr, 0);
    ::close(fd);
    auto ref = FindWindow("Sorvane");
    ASSERT_TRUE(ref);
    // The second send is read in a later round than the first, once the hang-up has been seen.
    EXPECT_EQ(SendMessage(*ref, kMessage, 7106, 1, kLongWait).result, 2);
    EXPECT_EQ(SendMessage(*ref, kMessage, 7106, 2, kLongWait).result, 3);
    // The last empty record is dropped as one more when it is read before the hang-up is.
    EXPECT_GE(log.Lines().size(), 3u) << log.Text();
    EXPECT_LE(log.Lines().size(), 4u) << log.Text();
}

TEST_F(WinmsgTest, AnEmptyRecordInsteadOfAnAnswerDoesNotEndTheSend) {
    using platform::winmsg::detail::MakePacket;
    using platform::winmsg::detail::Packet;
    using platform::winmsg::detail::PacketKind;
    std::error_code error;
    ASSERT_TRUE(platform::winmsg::WindowDirectory(error)) << error.message();
    const fs::path endpoint = WindowDir() / "Odd.sock";
    int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, endpoint.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // A window of our own that answers a send with an empty record, then properly.
    std::thread odd([listener] {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        Packet request{};
        if (fd >= 0 && ::recv(fd, &request, sizeof request, 0) == sizeof request) {
            Packet reply = MakePacket(PacketKind::Reply, 0, request.sequence, 0, 42);
            ::send(fd, nullptr, 0, MSG_NOSIGNAL);
            ::send(fd, &reply, sizeof reply, MSG_NOSIGNAL);
            ::recv(fd, &request, sizeof request, 0);  // until the sender lets go
        }
        if (fd >= 0) ::close(fd);
    });
    platform::winmsg::SendResult result;
    bool found = false;
    std::thread sender([&] {  // its connections close when it ends, and let the window go
        auto ref = FindWindow("Odd");
        found = ref.has_value();
        if (ref) result = SendMessage(*ref, kMessage, 7106, 0, kLongWait);
    });
    sender.join();
    if (!found) ::shutdown(listener, SHUT_RDWR);  // wakes the accept
    odd.join();
    ::close(listener);
    EXPECT_TRUE(found);
    EXPECT_EQ(result.status, SendStatus::Answered);
    EXPECT_EQ(result.result, 42);
}

TEST_F(WinmsgTest, APeerOfAnotherUidIsRefused) {
    WindowOptions options;
    options.expectedPeerUid = ::geteuid() + 1;  // as if every sender were another user
    RecordingWindow seen("Sorvane", {}, options);
    ASSERT_TRUE(seen.Registered());
    platform::debug_log::Capture log;
    auto ref = FindWindow("Sorvane");
    ASSERT_TRUE(ref);
    PostMessage(*ref, kMessage, 7112, 0);  // may be queued in the socket, never handled
    EXPECT_EQ(SendMessage(*ref, kMessage, 7106, 0, 1h).status, SendStatus::PeerGone);
    seen.Owner().Flush();
    EXPECT_TRUE(seen.Messages().empty());
    EXPECT_TRUE(log.Contains("refused a connection from uid")) << log.Text();
}

TEST_F(WinmsgTest, PostsFromOneThreadArriveInOrder) {
    RecordingWindow seen("Sorvane");
    ASSERT_TRUE(seen.Registered());
    auto ref = FindWindow("Sorvane");
    ASSERT_TRUE(ref);
    // Another thread posting at the same time must not disturb this thread's order.
    std::atomic<bool> stop{false};
    std::thread other([&] {
        auto otherRef = FindWindow("Sorvane");
        for (int i = 0; !stop && otherRef; ++i) {
            PostMessage(*otherRef, kMessage, 1, i);
            std::this_thread::yield();
        }
    });
    std::vector<std::int64_t> accepted;
    for (std::int64_t i = 0; i < 300; ++i)
        if (PostMessage(*ref, kMessage, 0, i)) accepted.push_back(i);
    // A send is handled after every earlier message of its thread.
    ASSERT_EQ(SendMessage(*ref, kMessage, 0, -1, kLongWait).status, SendStatus::Answered);
    stop = true;
    other.join();

    std::vector<std::int64_t> received;
    for (const Message& m : seen.Messages())
        if (m.wParam == 0 && m.lParam >= 0) received.push_back(m.lParam);
    EXPECT_FALSE(accepted.empty());
    EXPECT_EQ(received, accepted);
}

TEST_F(WinmsgTest, AFullQueueDropsPostsWithoutBlocking) {
    MessageLoop loop;  // nobody runs it yet: the owner is busy
    std::vector<std::int64_t> received;
    WindowOptions options;
    options.maxPending = 4;
    auto window = Register(
        "Busy",
        [&](const Message& m) {
            received.push_back(m.lParam);
            return 0;
        },
        loop, options);
    std::vector<std::int64_t> accepted;
    bool dropped = false;
    // The sender ends before the owner comes back, so its connection has hung up by then.
    std::thread sender([&] {
        auto ref = FindWindow("Busy");
        for (std::int64_t i = 0; ref && i < 1'000'000 && !dropped; ++i) {
            if (PostMessage(*ref, kMessage, 0, i)) {
                accepted.push_back(i);
            } else {
                dropped = true;
            }
        }
    });
    sender.join();
    ASSERT_TRUE(dropped) << "posts never filled the queue";
    // The owner comes back: everything that was accepted arrives, in order.
    ASSERT_TRUE(loop.RunUntil([&] { return received.size() >= accepted.size(); }, kLongWait));
    EXPECT_EQ(received, accepted);
}

TEST_F(WinmsgTest, TheOwnerHearsOfEachMessageAsItIsQueuedBeforeItsHandlerRuns) {
    MessageLoop loop;  // nobody runs it yet: the owner is busy
    std::mutex mutex;
    std::vector<std::int64_t> queued;
    std::vector<std::int64_t> handled;
    WindowOptions options;
    options.onQueued = [&](const Message& m) {
        std::lock_guard lock(mutex);
        queued.push_back(m.lParam);
    };
    auto window = Register(
        "Busy",
        [&](const Message& m) {
            handled.push_back(m.lParam);
            return 0;
        },
        loop, options);
    auto ref = FindWindow("Busy");
    ASSERT_TRUE(ref);
    for (std::int64_t i = 0; i < 3; ++i) ASSERT_TRUE(PostMessage(*ref, kMessage, 0, i));
    // All three are known to the owner while none has been handled.
    ASSERT_TRUE(platform::testing::Eventually(
        [&] {
            std::lock_guard lock(mutex);
            return queued.size() == 3;
        },
        kLongWait));
    EXPECT_TRUE(handled.empty());
    ASSERT_TRUE(loop.RunUntil([&] { return handled.size() == 3; }, kLongWait));
    EXPECT_EQ(queued, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(handled, queued);
}

TEST_F(WinmsgTest, AHandlerRunningANestedLoopKeepsReceiving) {
    LoopThread owner;
    std::mutex mutex;
    std::vector<std::string> events;
    auto note = [&](std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    };
    std::atomic<bool> answered{false};
    std::promise<void> modalStarted;
    auto window = Register(
        "Sorvane",
        [&](const Message& m) -> std::int64_t {
            if (m.wParam == 9024) {  // like a modal prompt: runs the queue until it is answered
                note("modal begins");
                modalStarted.set_value();
                bool ok = owner.Loop().RunUntil([&] { return answered.load(); }, kLongWait);
                note(ok ? "modal ends" : "modal timed out");
                return 0;
            }
            note("inner " + std::to_string(m.lParam));
            answered = true;
            return m.lParam;
        },
        owner.Loop());
    auto ref = FindWindow("Sorvane");
    ASSERT_TRUE(ref);
    ASSERT_TRUE(PostMessage(*ref, kMessage, 9024, 0));
    modalStarted.get_future().wait();
    auto r = SendMessage(*ref, kMessage, 7100, 5, kLongWait);
    EXPECT_EQ(r.status, SendStatus::Answered);
    EXPECT_EQ(r.result, 5);
    owner.Flush();
    std::lock_guard lock(mutex);
    EXPECT_EQ(events, (std::vector<std::string>{"modal begins", "inner 5", "modal ends"}));
}

TEST_F(WinmsgTest, ATitleIsTakenOnceAndAStaleEndpointIsReplaced) {
    LoopThread owner;
    auto handler = [](const Message& m) { return m.lParam; };
    std::error_code error;
    ASSERT_TRUE(platform::winmsg::WindowDirectory(error));
    LeaveStaleEndpoint(WindowDir() / "Sorvane.sock");

    auto first = Register("Sorvane", handler, owner.Loop());
    ASSERT_TRUE(first);
    auto second = Window::Register("Sorvane", handler, owner.Loop().Dispatcher(), error);
    EXPECT_FALSE(second);
    EXPECT_EQ(error, std::errc::address_in_use);

    auto ref = FindWindow("Sorvane");
    ASSERT_TRUE(ref);
    EXPECT_EQ(SendMessage(*ref, kMessage, 0, 7, kLongWait).result, 7);  // the first still owns it

    first.reset();
    EXPECT_FALSE(PostMessage(*ref, kMessage, 0, 8));
    auto again = Register("Sorvane", handler, owner.Loop());
    ASSERT_TRUE(again);
    auto fresh = FindWindow("Sorvane");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(SendMessage(*fresh, kMessage, 0, 9, kLongWait).result, 9);
}

TEST_F(WinmsgTest, TitlesStayInsideTheWindowDirectory) {
    LoopThread owner;
    auto handler = [](const Message& m) { return m.lParam; };
    for (const char* title : {"../outside", "a/b", ".hidden", "Golf Client \xED\x95\x9C"}) {
        SCOPED_TRACE(title);
        auto window = Register(title, handler, owner.Loop());
        ASSERT_TRUE(window);
        auto ref = FindWindow(title);
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref->endpoint.parent_path(), WindowDir());
        EXPECT_EQ(SendMessage(*ref, kMessage, 0, 3, kLongWait).result, 3);
    }
    EXPECT_FALSE(fs::exists(m_temp / "outside.sock"));
    std::error_code error;
    EXPECT_FALSE(Window::Register("", handler, owner.Loop().Dispatcher(), error));
    EXPECT_EQ(error, std::errc::invalid_argument);
}

TEST_F(WinmsgTest, TheWindowDirectoryMustBePrivate) {
    fs::path open = m_temp / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    platform::testing::ScopedEnv env("SORVANE_WINDOW_DIR", open.c_str());
    LoopThread owner;
    std::error_code error;
    EXPECT_FALSE(Window::Register(
        "Sorvane", [](const Message&) { return 0; }, owner.Loop().Dispatcher(), error));
    EXPECT_EQ(error, std::errc::permission_denied);
    EXPECT_FALSE(FindWindow("Sorvane"));

    // Without the override, the windows live in the runtime directory.
    platform::testing::ScopedEnv noOverride("SORVANE_WINDOW_DIR", nullptr);
    platform::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", m_temp.Path().c_str());
    ASSERT_EQ(::chmod(m_temp.Path().c_str(), 0700), 0);
    auto dir = platform::winmsg::WindowDirectory(error);
    ASSERT_TRUE(dir) << error.message();
    EXPECT_EQ(*dir, m_temp / "sorvane-windows");
    struct stat st {};
    ASSERT_EQ(::stat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A process of ours that opens connections without end: past the bound each new one is closed
// at once, the connections already held (the client's own among them) go on, the refusals are
// said at most once a second, and once connections close new ones are taken again.
TEST_F(WinmsgTest, AWindowHoldsABoundedNumberOfConnections) {
    LoopThread owner;
    auto window = Register(
        "Sorvane", [](const Message& m) { return m.lParam + 1; }, owner.Loop());
    auto ref = FindWindow("Sorvane");
    ASSERT_TRUE(ref);
    ASSERT_TRUE(SendMessage(*ref, kMessage, 7106, 1, kLongWait).Answered());  // this thread's

    platform::debug_log::Capture log;
    const auto begin = std::chrono::steady_clock::now();
    constexpr std::size_t kOpened = 200;
    const std::size_t kept = kMaxConnections - 1;  // beside this thread's own
    std::vector<int> raw;
    for (std::size_t i = 0; i < kOpened; ++i) {
        const int fd = ConnectTo(ref->endpoint);
        ASSERT_GE(fd, 0) << i;
        raw.push_back(fd);
    }
    // A sender of its own after them is refused: its connection is closed unanswered.
    auto refused = std::async(std::launch::async, [&] {
        auto other = FindWindow("Sorvane");
        return other ? SendMessage(*other, kMessage, 7106, 2, kLongWait).status
                     : SendStatus::NoWindow;
    });
    EXPECT_EQ(refused.get(), SendStatus::PeerGone);
    // Accepted in the order they came: the first ones are held, the rest were closed.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        SCOPED_TRACE(i);
        pollfd p{raw[i], POLLIN, 0};
        const int ready = ::poll(&p, 1, i < kept ? 0 : 30000);
        char byte;
        if (i < kept) {
            EXPECT_EQ(ready, 0);  // open, nothing to read
        } else {
            ASSERT_EQ(ready, 1);
            EXPECT_EQ(::recv(raw[i], &byte, 1, MSG_DONTWAIT), 0);  // closed by the window
        }
    }
    // The connection held from before is served all the while.
    const auto held = SendMessage(*ref, kMessage, 7106, 3, kLongWait);
    EXPECT_EQ(held.status, SendStatus::Answered);
    EXPECT_EQ(held.result, 4);

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    int lines = 0;
    for (const std::string& line : log.Lines())
        lines += line.find("-> window \"Sorvane\": refused ") != std::string::npos;
    EXPECT_GE(lines, 1) << log.Text();
    EXPECT_LE(lines, 1 + static_cast<int>(seconds)) << log.Text();

    for (int fd : raw) ::close(fd);
    // With room again, a new sender is taken once the window has seen the others go.
    EXPECT_TRUE(platform::testing::Eventually([&] {
        return std::async(std::launch::async,
                          [&] {
                              auto other = FindWindow("Sorvane");
                              return other &&
                                     SendMessage(*other, kMessage, 7106, 5, kLongWait).Answered();
                          })
            .get();
    }));
}
