// Posts from other threads and app messages from other processes, on the fake toolkit.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/testing/temp_env.h"
#include "platform/ui/fake_toolkit.h"
#include "platform/winmsg.h"
#include "test_dialog.h"

namespace platform::ui {
namespace {

using testing::kEdit;
using testing::RecordingDialog;
using Events = std::vector<std::string>;

TEST(Posts, EachThreadsPostsRunInTheirOrderOnTheUiThread) {
    FakeToolkit toolkit;
    RecordingDialog dialog(toolkit);
    ASSERT_TRUE(dialog.Create());
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offUiThread{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                EXPECT_TRUE(dialog.Post([&, t, i] {
                    if (!toolkit.OnUiThread()) ++offUiThread;
                    seen[static_cast<std::size_t>(t)].push_back(i);
                }));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(toolkit.RunPosted(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(offUiThread.load(), 0);
    for (const auto& order : seen) {
        ASSERT_EQ(order.size(), static_cast<std::size_t>(kEach));
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
}

// A capture thread reports while the UI thread waits for that very thread to end (as a
// cancel waits for the capture loops): the posts must not wait for the UI thread.
TEST(Posts, APostNeverWaitsForTheUiThread) {
    FakeToolkit toolkit;
    RecordingDialog dialog(toolkit);
    ASSERT_TRUE(dialog.Create());
    std::atomic<bool> capturing{true};
    std::thread capture([&] {
        dialog.Post([&] { dialog.SetText(kEdit, "Check camera(1) line/usb(-2)"); });
        dialog.Post([&] { dialog.Record("restart timer 1005"); });
        dialog.Post([&] { dialog.Record(dialog.Text(kEdit)); });
        capturing = false;
    });
    // The UI thread is held here, inside an event, until the capture thread is done.
    while (capturing.load()) std::this_thread::yield();
    capture.join();
    EXPECT_EQ(dialog.Text(kEdit), "first") << "nothing ran while the UI thread was held";
    EXPECT_EQ(toolkit.RunPosted(), 3u);
    EXPECT_EQ(Events(dialog.events.end() - 2, dialog.events.end()),
              (Events{"restart timer 1005", "Check camera(1) line/usb(-2)"}));
}

class Endpoint : public ::testing::Test {
  protected:
    platform::testing::TempDir m_temp{"ui-endpoint"};
    platform::testing::ScopedEnv m_dir{"SORVANE_WINDOW_DIR", (m_temp / "windows").c_str()};
    FakeToolkit toolkit;
    RecordingDialog dialog{toolkit};
};

TEST_F(Endpoint, MessagesOfOtherProcessesArriveOnTheUiThreadInOrder) {
    std::error_code error;
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(dialog.RegisterEndpoint("Sorvane", error)) << error.message();
    std::thread::id handledOn;
    dialog.onMessage = [&](std::uint32_t message, std::uint64_t, std::int64_t lParam) {
        handledOn = std::this_thread::get_id();
        return message == 9024 ? 0 : lParam * 2;
    };
    auto window = winmsg::FindWindow("Sorvane");
    ASSERT_TRUE(window);
    const std::size_t start = dialog.events.size();

    // One sender's messages keep their order: two posts, then a send that waits.
    auto sent = std::async(std::launch::async, [&] {
        EXPECT_TRUE(winmsg::PostMessage(*window, 8024, 7100, 12));
        EXPECT_TRUE(winmsg::PostMessage(*window, 9024, 0, 0));
        return winmsg::SendMessage(*window, 8024, 7106, 21);
    });
    while (sent.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        toolkit.RunPosted();
    }
    const winmsg::SendResult answer = sent.get();
    ASSERT_TRUE(answer.Answered());
    EXPECT_EQ(answer.result, 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    EXPECT_EQ(
        Events(dialog.events.begin() + static_cast<std::ptrdiff_t>(start), dialog.events.end()),
        (Events{"message 8024 7100 12", "message 9024 0 0", "message 8024 7106 21"}));

    // The endpoint goes with the window: messages are then lost, as to a missing window.
    dialog.EndDialog(kIdCancel);
    EXPECT_FALSE(winmsg::FindWindow("Sorvane"));
}

TEST_F(Endpoint, ATitleHeldByAnotherWindowIsRefused) {
    ASSERT_TRUE(dialog.Create());
    std::error_code error;
    ASSERT_TRUE(dialog.RegisterEndpoint("Sorvane", error));
    RecordingDialog second(toolkit);
    ASSERT_TRUE(second.Create());
    EXPECT_FALSE(second.RegisterEndpoint("Sorvane", error));
    EXPECT_EQ(error, std::errc::address_in_use);
}

}  // namespace
}  // namespace platform::ui
