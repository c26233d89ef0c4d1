/*
 * Tests the sensor's link to the golf client. They check that the shared records have the exact
 * byte layout the client reads. They check that the shared-memory block is created, reused,
 * rebuilt or refused as a file in the window directory, and that each failure cause is logged only
 * once. Through a GolfClientPeer they check that messages arrive in order, each with the payload
 * the block held when it came. They also cover sends that find no window and sends whose answer
 * comes too late. The fixture points the window directory and the shared-memory suffix at per-test
 * values, so no test touches a running system's.
 */
#include "sorvane/client_link.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client_transport.h"
#include "client_memory.h"
#include "golf_client_peer.h"
#include "platform/debug_log.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "platform/winmsg.h"

using namespace std::chrono_literals;
using platform::winmsg::SendStatus;
using sim::client::GolfClientPeer;

namespace {

// An upper bound for waits on the peer, long enough that only a lost message can reach it.
constexpr auto kLongWait = 30s;

// Copies the object representation as it is, so any padding would show up as extra bytes and fail
// the layout comparisons.
template <typename Record>
std::vector<std::uint8_t> BytesOf(const Record& record) {
    std::vector<std::uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// Every test keeps its windows and its shared memory away from a running system's.
class ClientLinkTest : public ::testing::Test {
  protected:
    // On failure this returns null and records a non-fatal failure with the error text; each
    // caller asserts on the pointer before using it.
    std::unique_ptr<GolfClientPeer> StartPeer(sim::client::PeerOptions options = {}) {
        std::error_code error;
        auto peer = GolfClientPeer::Start(std::move(options), error);
        EXPECT_TRUE(peer) << error.message();
        return peer;
    }

    // Members are built in the order they are declared. The temp dir therefore exists before its
    // path is exported, both variables are set before m_clientMemory is built, and they are
    // restored only after it is destroyed.
    platform::testing::TempDir m_temp{"client-link-test"};
    platform::testing::ScopedEnv m_windows{"SORVANE_WINDOW_DIR", (m_temp / "windows").c_str()};
    platform::testing::ScopedEnv m_suffix{"SORVANE_SHM_SUFFIX",
                                          platform::testing::UniqueShmSuffix().c_str()};
    camera_test::ScopedClientMemory m_clientMemory;
};

}  // namespace

TEST(ClientLinkRecords, HaveTheByteLayoutTheClientReads) {
    SensorShotRecord shot{3, 1, 1000, 1.5f, -2.0f, 50.0f, 30.74f, 3000.0f, -0.25f};
    // The 36 bytes here are the same 36 that later tests use as the shot result's payload size.
    const std::vector<std::uint8_t> wantShot = {
        0x03, 0x00, 0x00, 0x00,  // club number
        0x01, 0x00, 0x00, 0x00,  // club type
        0xE8, 0x03, 0x00, 0x00,  // club path 1000
        0x00, 0x00, 0xC0, 0x3F,  // horizontal angle 1.5
        0x00, 0x00, 0x00, 0xC0,  // vertical angle -2.0
        0x00, 0x00, 0x48, 0x42,  // speed 50.0
        0x85, 0xEB, 0xF5, 0x41,  // derived speed 30.74
        0x00, 0x80, 0x3B, 0x45,  // back spin 3000.0
        0x00, 0x00, 0x80, 0xBE,  // side spin -0.25
    };
    EXPECT_EQ(BytesOf(shot), wantShot);

    // One byte per club area, with no padding: five areas give a five-byte record.
    SensorClubAreaRecord areas{{1, 0, 0, 1, 1}};
    EXPECT_EQ(BytesOf(areas), (std::vector<std::uint8_t>{1, 0, 0, 1, 1}));

    SensorTrajectoryPoint point{1.0f, 2.0f, -1.0f};
    EXPECT_EQ(BytesOf(point), (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00,
                                                         0x40, 0x00, 0x00, 0x80, 0xBF}));
    EXPECT_EQ(SENSOR_CLIENT_SHARED_MEMORY_SIZE, 40960u);
    EXPECT_EQ(SENSOR_CLIENT_MESSAGE, 8024u);
    EXPECT_EQ(SENSOR_LOCK_WINDOW, 9024u);
}

// The block is a file of the user's own window directory, beside the window endpoints.
TEST_F(ClientLinkTest, TheBlockIsAFileOfTheWindowDirectoryAndTheClientsIsReused) {
    // Relies on the previous test's ScopedClientMemory having closed its view.
    ASSERT_FALSE(HasClientSharedMemory());  // the last test's view was closed
    // The file name is a fixed base plus the suffix the fixture exported, under the exported
    // window directory.
    EXPECT_EQ(ClientSharedMemoryPath(),
              m_temp / "windows" / ("fxgji_hmkiwu_zuo" + platform::testing::UniqueShmSuffix()));
    ASSERT_TRUE(CreateClientSharedMemory());
    struct stat st {};
    ASSERT_EQ(::stat(ClientSharedMemoryPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Only the owner may read or write the block.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 40960);
    // Closes the sensor's view, so the next create has to find the client's block rather than keep
    // this one.
    camera_test::ScopedClientMemory::End();

    // The client made the block first: the sensor uses that one, and the client sees its writes.
    sim::client::PeerOptions options;
    options.createSharedMemory = true;
    auto peer = StartPeer(options);
    ASSERT_TRUE(peer);
    // A second create while the block is already held also succeeds.
    ASSERT_TRUE(CreateClientSharedMemory());
    EXPECT_TRUE(CreateClientSharedMemory());

    SensorClubAreaRecord areas{{0, 1, 0, 1, 0}};
    ASSERT_TRUE(WriteClientPayload(&areas, sizeof areas));
    // The lParam of 5 is the size of the areas record.
    ASSERT_TRUE(PostToClient(SENSOR_CLUB_AREAS, 5));
    auto got = peer->WaitForCode(SENSOR_CLUB_AREAS, kLongWait);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->payload, BytesOf(areas));

    // One byte more than the block holds is refused whole rather than cut short.
    std::vector<std::uint8_t> tooLarge(SENSOR_CLIENT_SHARED_MEMORY_SIZE + 1);
    EXPECT_FALSE(WriteClientPayload(tooLarge.data(), tooLarge.size()));
}

// Whatever the client does to the file between two payloads, the next payload is in the file
// the path names then, whole, where the client reads it.
TEST_F(ClientLinkTest, EachPayloadGoesToTheFileThePathNamesThenWhole) {
    const auto path = ClientSharedMemoryPath();
    // Opens the block by name, as the client does, after the sensor has written.
    const auto clientMaps = [] {
        std::error_code error;
        auto block = platform::SharedMemory::OpenExisting(SENSOR_CLIENT_SHARED_MEMORY_NAME,
                                                          SENSOR_CLIENT_SHARED_MEMORY_SIZE, error);
        EXPECT_TRUE(block) << error.message();
        return block;
    };
    struct Case {
        const char* what;
        void (*act)(const std::filesystem::path& path);
        const char* logged;  // the debug line that says what the sensor found
    };
    for (const Case& c : {
             Case{"shrunk to nothing",
                  [](const std::filesystem::path& p) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); },
                  nullptr},
             Case{"shrunk to a page",
                  [](const std::filesystem::path& p) { ASSERT_EQ(::truncate(p.c_str(), 4096), 0); },
                  nullptr},
             Case{"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); },
                  " - removed, made anew <-"},
             Case{"made anew by the client, empty at first",
                  [](const std::filesystem::path& p) {
                      std::filesystem::remove(p);
                      const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                      ASSERT_GE(fd, 0);
                      ::close(fd);
                  },
                  " - made anew by the client, mapped <-"},
         }) {
        SCOPED_TRACE(c.what);
        // Makes sure a block exists and is written before the file is changed under it; the 4
        // bytes include the terminating zero.
        ASSERT_TRUE(WriteClientPayload("old", 4));
        c.act(path);
        // A client that maps what it finds (an empty file it made, a shrunk one) before the
        // sensor writes: its mapping must see the payload, so the file is sized in place.
        void* early = nullptr;
        // Maps the full block size even if the file is now shorter. The mapping outlives the
        // closed descriptor.
        if (int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC); fd >= 0) {
            early = ::mmap(nullptr, SENSOR_CLIENT_SHARED_MEMORY_SIZE, PROT_READ | PROT_WRITE,
                           MAP_SHARED, fd, 0);
            ::close(fd);
        }
        platform::debug_log::Capture log;
        SensorTrajectoryBlock flight{};
        // Setting only the last point makes a copy of just a prefix of the block fail the
        // comparison.
        flight.m_points[SENSOR_TRAJECTORY_MAX_POINTS - 1] = {1.0f, 2.0f, 3.0f};
        ASSERT_TRUE(WriteClientPayload(&flight, sizeof flight));
        // Only the removal cases name a log line; the truncations expect none.
        if (c.logged) {
            EXPECT_TRUE(log.Contains("-> CreateClientSharedMemory " + path.string() + c.logged))
                << log.Text();
        }
        auto client = clientMaps();
        ASSERT_TRUE(client);
        SensorTrajectoryBlock read{};
        ASSERT_TRUE(client->Read(&read, sizeof read));
        EXPECT_EQ(std::memcmp(&read, &flight, sizeof read), 0);
        // The early mapping sees the payload only if the sensor wrote to that same file, sized in
        // place, and did not replace it.
        if (early && early != MAP_FAILED) {
            EXPECT_EQ(std::memcmp(early, &flight, sizeof flight), 0);
            ::munmap(early, SENSOR_CLIENT_SHARED_MEMORY_SIZE);
        }
        EXPECT_EQ(ClientSharedMemoryProblem(), "");
    }
}

// A block that cannot be had is said once per cause, though it is tried at every ready frame.
TEST_F(ClientLinkTest, ABlockThatCannotBeHadIsSaidOncePerCause) {
    const auto path = ClientSharedMemoryPath();
    // A FIFO holds the path, so creating a regular block file there fails.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);  // something no block can live in
    platform::debug_log::Capture log;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(CreateClientSharedMemory());
    EXPECT_FALSE(WriteClientPayload("x", 1));
    EXPECT_EQ(ClientSharedMemoryProblem(),
              "no golf-client block " + path.string() + ": Invalid argument");
    const std::string line = "-> CreateClientSharedMemory " + path.string() + " - error";
    const std::string text = log.Text();
    // find and rfind give the same position only when the line appears at most once across the
    // three tries and the write.
    EXPECT_EQ(text.find(line), text.rfind(line)) << text;  // once
    std::filesystem::remove(path);
    // With the FIFO gone, the next try succeeds and clears the stored problem.
    EXPECT_TRUE(CreateClientSharedMemory());
    EXPECT_EQ(ClientSharedMemoryProblem(), "");
}

TEST_F(ClientLinkTest, AnotherUsersBlockIsRefusedSaidAndTriedAgain) {
    const std::string path = ClientSharedMemoryPath().string();
    std::error_code error;
    // Planting a block owned by another user needs root; without it the test is skipped.
    if (!camera_test::ScopedClientMemory::PlantForeignBlock())
        GTEST_SKIP() << "no block of another user can be planted here (not run as root)";
    // Refused, said where the operator sees it, and tried again.
    {
        platform::debug_log::Capture log;
        EXPECT_FALSE(CreateClientSharedMemory());
        EXPECT_FALSE(HasClientSharedMemory());
        SensorClubAreaRecord areas{{1, 0, 0, 0, 0}};
        EXPECT_FALSE(WriteClientPayload(&areas, sizeof areas));  // callers skip
        EXPECT_EQ(ClientSharedMemoryProblem(),
                  "no golf-client block " + path + ": Permission denied");
        EXPECT_TRUE(log.Contains("-> CreateClientSharedMemory " + path + " - error")) << log.Text();
        // After the foreign block is removed by name, the same call that was refused now succeeds.
        ASSERT_TRUE(platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, error));
        EXPECT_TRUE(CreateClientSharedMemory());
        EXPECT_TRUE(HasClientSharedMemory());
        EXPECT_EQ(ClientSharedMemoryProblem(), "");
        camera_test::ScopedClientMemory::End();
    }
}

TEST_F(ClientLinkTest, TheClientSeesEachPayloadAsItWasWhenItsMessageCame) {
    auto peer = StartPeer();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(CreateClientSharedMemory());

    // Posted before any payload, so it carries none.
    EXPECT_TRUE(PostToClient(SENSOR_READY, 1));
    SensorShotRecord shot{0, 1, 2, -3.25f, 14.5f, 61.0f, 37.5f, 4200.0f, -310.0f};
    ASSERT_TRUE(WriteClientPayload(&shot, sizeof shot));
    // The send returns only once the peer has answered, so the peer has captured the shot bytes
    // before the flight is written over them.
    auto sent = SendToClient(SENSOR_SHOT_RESULT, sizeof shot);
    EXPECT_EQ(sent.status, SendStatus::Answered);

    // The flight goes over the record as soon as the send returns.
    SensorTrajectoryBlock flight{};
    for (int i = 0; i < 3; ++i) flight.m_points[i] = {float(i), float(2 * i), float(-i)};
    ASSERT_TRUE(WriteClientPayload(&flight, sizeof flight));
    EXPECT_TRUE(PostToClient(SENSOR_TRAJECTORY, 3));
    EXPECT_TRUE(PostToClient(SENSOR_NOT_READY, 0));

    ASSERT_TRUE(peer->WaitForCode(SENSOR_NOT_READY, kLongWait));
    auto messages = peer->Messages();
    // READY, SHOT_RESULT, TRAJECTORY, NOT_READY, in the order sent: the posts do not overtake the
    // send.
    ASSERT_EQ(messages.size(), 4u);
    struct Want {
        std::uint64_t code;
        std::int64_t lParam;
        bool sent;
        std::size_t payload;
    };
    // The trajectory payload is 3 points of 12 bytes each, 36 bytes, with lParam giving the point
    // count. READY and NOT_READY carry nothing.
    const Want want[] = {{SENSOR_READY, 1, false, 0},
                         {SENSOR_SHOT_RESULT, 36, true, 36},
                         {SENSOR_TRAJECTORY, 3, false, 36},
                         {SENSOR_NOT_READY, 0, false, 0}};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(messages[i].message, SENSOR_CLIENT_MESSAGE);
        EXPECT_EQ(messages[i].code, want[i].code);
        EXPECT_EQ(messages[i].lParam, want[i].lParam);
        EXPECT_EQ(messages[i].sent, want[i].sent);
        EXPECT_EQ(messages[i].payload.size(), want[i].payload);
    }
    // The shot bytes are still whole although the flight was written over the block right after.
    EXPECT_EQ(messages[1].payload, BytesOf(shot));
    std::vector<std::uint8_t> threePoints(reinterpret_cast<const std::uint8_t*>(&flight),
                                          reinterpret_cast<const std::uint8_t*>(&flight) + 36);
    EXPECT_EQ(messages[2].payload, threePoints);
}

TEST_F(ClientLinkTest, WithoutTheClientWindowMessagesAreLostQuietly) {
    platform::debug_log::Capture log;
    // No peer was started, so there is no client window. The post fails, the send reports
    // NoWindow, and nothing is logged.
    EXPECT_FALSE(PostToClient(SENSOR_READY, 0));
    EXPECT_EQ(SendToClient(SENSOR_SHOT_RESULT, 36).status, SendStatus::NoWindow);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(ClientLinkTest, AClientThatHoldsItsAnswerTooLongFailsTheSend) {
    sim::client::PeerOptions options;
    // The peer holds its shot-result answer for an hour, far past the 50 ms timeout set below; the
    // answer value it gives is 1.
    options.holdShotResult = 1h;
    options.answer = 1;
    auto peer = StartPeer(options);
    ASSERT_TRUE(peer);
    auto saved = platform::winmsg::DefaultSendTimeout();
    platform::winmsg::SetDefaultSendTimeout(50ms);
    platform::debug_log::Capture log;
    EXPECT_EQ(SendToClient(SENSOR_SHOT_RESULT, 36).status, SendStatus::TimedOut);
    // Restored right after the send, so later sends use the usual timeout.
    platform::winmsg::SetDefaultSendTimeout(saved);
    EXPECT_TRUE(log.Contains("no answer within 50 ms")) << log.Text();

    peer->SetShotResultHold(0ms);  // the held answer goes out late, and is dropped
    auto next = SendToClient(SENSOR_SHOT_RESULT, 36);
    EXPECT_EQ(next.status, SendStatus::Answered);
    EXPECT_EQ(next.result, 1);
    // Both sends reached the peer: the timed-out one and this one.
    EXPECT_EQ(peer->Messages().size(), 2u);
}
