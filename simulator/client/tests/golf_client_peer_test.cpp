/*
 * Runs GolfClientPeer inside the test process, with the test playing the sensor through its own
 * mapping of the client block and messages to the client window, then checks the formatting
 * functions on hand-made messages. Each test starts its peer through StartPeer and posts or sends
 * with the Post and Send helpers, which look the window up every time. Payload tests write a
 * record into the block before the message that announces it, because the peer copies the payload
 * while handling the message.
 */
#include "golf_client_peer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <nlohmann/json.hpp>

#include "message_format.h"
#include "platform/testing/loop_thread.h"
#include "platform/testing/temp_env.h"
#include "sorvane/client_link.h"

using namespace std::chrono_literals;
using platform::winmsg::SendStatus;
using sim::client::GolfClientPeer;
using sim::client::PeerRequest;

namespace {

// Long enough never to be reached in a passing run; a failing wait then ends the test instead of
// hanging it.
constexpr auto kLongWait = 30s;

// The test plays the sensor: its own mapping of the client shared memory, and messages to the
// client's window.
class PeerTest : public ::testing::Test {
  protected:
    // Removes the client block whether the peer or the test made it, so the next test starts
    // without one.
    ~PeerTest() override {
        std::error_code ignored;
        platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
    }

    // EXPECT rather than ASSERT because the function returns a value; callers assert on the
    // result.
    std::unique_ptr<GolfClientPeer> StartPeer(sim::client::PeerOptions options = {}) {
        std::error_code error;
        auto peer = GolfClientPeer::Start(std::move(options), error);
        EXPECT_TRUE(peer) << error.message();
        return peer;
    }

    // CreateOrOpen works whether or not the peer already made the block.
    std::unique_ptr<platform::SharedMemory> SensorMemory() {
        std::error_code error;
        auto memory = platform::SharedMemory::CreateOrOpen(SENSOR_CLIENT_SHARED_MEMORY_NAME,
                                                           SENSOR_CLIENT_SHARED_MEMORY_SIZE, error);
        EXPECT_TRUE(memory) << error.message();
        return memory;
    }

    bool Post(std::uint64_t code, std::int64_t lParam) {
        auto window = platform::winmsg::FindWindow(SENSOR_CLIENT_WINDOW_TITLE);
        return window &&
               platform::winmsg::PostMessage(*window, SENSOR_CLIENT_MESSAGE, code, lParam);
    }

    // A missing window gives a default SendResult without sending.
    platform::winmsg::SendResult Send(std::uint64_t code, std::int64_t lParam,
                                      std::chrono::milliseconds timeout = kLongWait) {
        auto window = platform::winmsg::FindWindow(SENSOR_CLIENT_WINDOW_TITLE);
        if (!window) return {};
        return platform::winmsg::SendMessage(*window, SENSOR_CLIENT_MESSAGE, code, lParam, timeout);
    }

    platform::testing::TempDir m_temp{"peer-test"};
    platform::testing::ScopedEnv m_windows{"SORVANE_WINDOW_DIR", (m_temp / "windows").c_str()};
    platform::testing::ScopedEnv m_suffix{"SORVANE_SHM_SUFFIX",
                                          platform::testing::UniqueShmSuffix().c_str()};
};

template <typename Record>
std::vector<std::uint8_t> BytesOf(const Record& record) {
    std::vector<std::uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

}  // namespace

TEST_F(PeerTest, RecordsEachMessageWithItsPayloadAsItWasThen) {
    sim::client::PeerOptions options;
    options.createSharedMemory = true;
    // Every send the peer handles returns 7, checked on the shot result below.
    options.answer = 7;
    auto peer = StartPeer(options);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->HasSharedMemory());
    auto memory = SensorMemory();
    ASSERT_TRUE(memory);
    auto* view = static_cast<std::uint8_t*>(memory->Data());

    SensorShotRecord shot{2, 0, 1000, 0.5f, 11.0f, 70.0f, 43.0f, 2500.0f, 120.0f};
    std::memcpy(view, &shot, sizeof shot);
    EXPECT_EQ(Send(SENSOR_SHOT_RESULT, 36).result, 7);
    // Overwriting the whole block after the send was answered shows the first record was copied
    // when handled, not read later.
    std::memset(view, 0xAB, SENSOR_CLIENT_SHARED_MEMORY_SIZE);  // the next payload goes over it
    SensorClubAreaRecord areas{{1, 1, 0, 0, 0}};
    std::memcpy(view, &areas, sizeof areas);
    ASSERT_TRUE(Post(SENSOR_CLUB_AREAS, 5));
    ASSERT_TRUE(Post(SENSOR_TRAJECTORY, 2));
    // The peer limits n to 1500 points, so 5000 gives 1500 × 12 = 18000 bytes; -4 gives none.
    ASSERT_TRUE(Post(SENSOR_TRAJECTORY, 5000));  // more than a block holds
    ASSERT_TRUE(Post(SENSOR_TRAJECTORY, -4));
    ASSERT_TRUE(Post(SENSOR_CAMERAS_OK, 0));
    // Posts are handled in order, so the last one arriving means all earlier ones were recorded.
    ASSERT_TRUE(peer->WaitForCode(SENSOR_CAMERAS_OK, kLongWait));

    auto m = peer->Messages();
    ASSERT_EQ(m.size(), 6u);
    EXPECT_TRUE(m[0].sent);
    EXPECT_EQ(m[0].payload, BytesOf(shot));
    EXPECT_EQ(m[1].payload, BytesOf(areas));
    struct Case {
        std::size_t index;
        std::int64_t lParam;
        std::size_t bytes;
    };
    for (auto c : {Case{2, 2, 24}, Case{3, 5000, 18000}, Case{4, -4, 0}, Case{5, 0, 0}}) {
        SCOPED_TRACE(c.index);
        EXPECT_FALSE(m[c.index].sent);
        EXPECT_EQ(m[c.index].lParam, c.lParam);
        EXPECT_EQ(m[c.index].payload.size(), c.bytes);
    }
    // Arrival times never go backwards across messages handled in order.
    for (std::size_t i = 1; i < m.size(); ++i) EXPECT_LE(m[i - 1].arrivalMs, m[i].arrivalMs);
}

// Without createSharedMemory the peer has no block until a payload finds one the sensor made.
TEST_F(PeerTest, OpensTheSensorsSharedMemoryWhenItAppears) {
    auto peer = StartPeer();
    ASSERT_TRUE(peer);
    EXPECT_FALSE(peer->HasSharedMemory());
    ASSERT_TRUE(Post(SENSOR_CLUB_AREAS, 5));
    ASSERT_TRUE(peer->WaitForCode(SENSOR_CLUB_AREAS, kLongWait));
    // The block did not exist yet, so the first payload is flagged instead of read.
    EXPECT_TRUE(peer->Messages()[0].noSharedMemory);

    auto memory = SensorMemory();
    ASSERT_TRUE(memory);
    SensorClubAreaRecord areas{{0, 0, 0, 1, 0}};
    std::memcpy(memory->Data(), &areas, sizeof areas);
    ASSERT_TRUE(Post(SENSOR_CLUB_AREAS, 5));
    // From index 1 skips the first, flagged message.
    auto got = peer->WaitForCode(SENSOR_CLUB_AREAS, kLongWait, 1);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->noSharedMemory);
    EXPECT_EQ(got->payload, BytesOf(areas));
    EXPECT_TRUE(peer->HasSharedMemory());
}

TEST_F(PeerTest, HoldsItsAnswerToAShotResultOnly) {
    sim::client::PeerOptions options;
    options.holdShotResult = 1h;
    auto peer = StartPeer(options);
    ASSERT_TRUE(peer);
    // Only shot results are held; other sends are answered at once.
    EXPECT_EQ(Send(SENSOR_CAMERAS_OK, 0).status, SendStatus::Answered);  // not held
    EXPECT_EQ(Send(SENSOR_SHOT_RESULT, 36, 50ms).status, SendStatus::TimedOut);
    // The first shot result is still held on the peer's thread; a shorter hold ends that hold at
    // once, so the next send is answered.
    peer->SetShotResultHold(0ms);
    EXPECT_EQ(Send(SENSOR_SHOT_RESULT, 36).status, SendStatus::Answered);
}

TEST_F(PeerTest, SendsTheClientsRequestsToTheSensorWindow) {
    auto peer = StartPeer();
    ASSERT_TRUE(peer);
    // No sensor window exists yet, so the send fails before anything is sent.
    auto lost =
        sim::client::SendRequest({PeerRequest::Mode::Send, SENSOR_CLIENT_MESSAGE, SENSOR_CLOSE, 0});
    EXPECT_FALSE(lost.delivered);
    EXPECT_EQ(lost.status, SendStatus::NoWindow);

    // A stand-in for the sensor's window that answers a camera query with a post.
    platform::testing::RecordingWindow sensor(
        SENSOR_WINDOW_TITLE, [](const platform::winmsg::Message& m) -> std::int64_t {
            if (m.wParam == SENSOR_CAMERA_QUERY) {
                auto client = platform::winmsg::FindWindow(SENSOR_CLIENT_WINDOW_TITLE);
                if (client)
                    platform::winmsg::PostMessage(*client, SENSOR_CLIENT_MESSAGE, SENSOR_CAMERAS_OK,
                                                  0);
            }
            return 42;
        });
    ASSERT_TRUE(sensor.Registered()) << sensor.Error().message();

    auto club = sim::client::SendRequest(
        {PeerRequest::Mode::Post, SENSOR_CLIENT_MESSAGE, SENSOR_SET_CLUB, 12});
    auto query = sim::client::SendRequest(
        {PeerRequest::Mode::Send, SENSOR_CLIENT_MESSAGE, SENSOR_CAMERA_QUERY, 0});
    auto lock = sim::client::SendRequest({PeerRequest::Mode::Post, SENSOR_LOCK_WINDOW, 0, 0});
    auto close =
        sim::client::SendRequest({PeerRequest::Mode::Send, SENSOR_CLIENT_MESSAGE, SENSOR_CLOSE, 0});
    EXPECT_TRUE(club.delivered);
    EXPECT_TRUE(query.delivered);
    EXPECT_EQ(query.answer, 42);
    EXPECT_TRUE(lock.delivered);
    EXPECT_EQ(close.status, SendStatus::Answered);
    // The camera query's reply post reached the peer through the client window.
    EXPECT_TRUE(peer->WaitForCode(SENSOR_CAMERAS_OK, kLongWait));

    // Waits because the posts may still be on their way after SendRequest returned.
    ASSERT_TRUE(sensor.WaitForCount(4));
    auto seen = sensor.Messages();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].wParam, static_cast<std::uint64_t>(SENSOR_SET_CLUB));
    EXPECT_EQ(seen[0].lParam, 12);
    EXPECT_EQ(seen[2].message, SENSOR_LOCK_WINDOW);
    EXPECT_EQ(seen[3].wParam, static_cast<std::uint64_t>(SENSOR_CLOSE));
    EXPECT_TRUE(seen[3].sent);
}

TEST_F(PeerTest, OnlyOneClientAtATime) {
    auto first = StartPeer();
    ASSERT_TRUE(first);
    std::error_code error;
    EXPECT_FALSE(GolfClientPeer::Start({}, error));
    // A second client is refused while the first holds the window.
    EXPECT_EQ(error, std::errc::address_in_use);
}

TEST(PeerFormat, ShowsAShotTheSameInEveryLocale) {
    sim::client::ReceivedMessage m;
    m.message = SENSOR_CLIENT_MESSAGE;
    m.code = SENSOR_SHOT_RESULT;
    m.lParam = 36;
    m.sent = true;
    m.arrivalMs = 1234.5678;
    SensorShotRecord shot{3, 1, 2, -1.25f, 12.5f, 50.0f, 30.74f, 3000.0f, -250.5f};
    m.payload = BytesOf(shot);

    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    // Where the locale is missing setlocale fails and the test runs in the current locale, still
    // checking the output.
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // decimal comma, where the machine has it
    std::string line = sim::client::DescribeMessage(m);
    auto json = nlohmann::json::parse(sim::client::MessageJson(m));
    std::setlocale(LC_ALL, saved.c_str());

    // 1234.5678 rounds to "1234.568" behind two spaces; floats print with two decimals, spins with
    // one.
    EXPECT_EQ(line,
              "  1234.568 ms  send 8024 7101 SENSOR_SHOT_RESULT lParam 36 | club 3 type 1 "
              "path 2 speed 50.00 h -1.25 v 12.50 derived 30.74 back 3000.0 side -250.5");
    EXPECT_EQ(json["name"], "SENSOR_SHOT_RESULT");
    EXPECT_EQ(json["kind"], "send");
    EXPECT_EQ(json["lparam"], 36);
    EXPECT_EQ(json["payload"]["club_number"], 3);
    EXPECT_EQ(json["payload"]["speed"], 50.0);
    // 30.74 compares equal only because the float goes through Shortest first.
    EXPECT_EQ(json["payload"]["derived_speed"], 30.74);
    EXPECT_EQ(json["payload"]["side_spin"], -250.5);
}

TEST(PeerFormat, ShowsAreasFlightsAndOtherCodes) {
    sim::client::ReceivedMessage areas;
    areas.message = SENSOR_CLIENT_MESSAGE;
    areas.code = SENSOR_CLUB_AREAS;
    areas.lParam = 5;
    // Five bytes, one per area, decoded in the order driver, iron, putter, rough, bunker.
    areas.payload = {1, 0, 0, 1, 0};
    EXPECT_NE(sim::client::DescribeMessage(areas).find(
                  "| areas driver 1 iron 0 putter 0 rough 1 bunker 0"),
              std::string::npos);

    sim::client::ReceivedMessage flight;
    flight.message = SENSOR_CLIENT_MESSAGE;
    flight.code = SENSOR_TRAJECTORY;
    flight.lParam = 2;
    SensorTrajectoryPoint points[2] = {{0.0f, 0.5f, 0.0f}, {10.0f, 2.25f, -1.0f}};
    flight.payload.assign(reinterpret_cast<std::uint8_t*>(points),
                          reinterpret_cast<std::uint8_t*>(points) + sizeof points);
    EXPECT_NE(sim::client::DescribeMessage(flight).find(
                  "| 2 points first (0.00, 0.50, 0.00) last (10.00, 2.25, -1.00)"),
              std::string::npos);
    auto json = nlohmann::json::parse(sim::client::MessageJson(flight));
    EXPECT_EQ(json["payload"]["points"], nlohmann::json::parse("[[0,0.5,0],[10,2.25,-1]]"));

    sim::client::ReceivedMessage other;
    other.message = 9024;
    other.code = 0;
    // Message 9024 is no client message, so no name and no payload part follow.
    EXPECT_NE(sim::client::DescribeMessage(other).find("post 9024 0 lParam 0"), std::string::npos);
    EXPECT_EQ(sim::client::CodeName(7000), "");
}
