// The measured shot to the golf client: the record, waited for, then the flight.
#include "client/shot_client_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/client_transport.h"
#include "client_memory.h"
#include "common/sensor_types.h"
#include "flight/flight_computation.h"
#include "flight/flight_table.h"
#include "flight_test_tables.h"
#include "golf_client_peer.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"

using namespace std::chrono_literals;
using platform::winmsg::SendStatus;

namespace {

// Upper bound on each wait for a peer message. The trajectory is posted rather than sent, so it
// may arrive after the report returns, and each test waits for its code before reading the peer's
// messages.
constexpr auto kLongWait = 30s;

// Copies the raw bytes of an object, or `bytes` bytes from its start, so a run of array elements
// can be taken at once: five points at 12 bytes each give 60 bytes.
template <typename Record>
std::vector<std::uint8_t> BytesOf(const Record* record, std::size_t bytes = sizeof(Record)) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(record);
    return std::vector<std::uint8_t>(begin, begin + bytes);
}

// The block as the client reads it.
std::vector<std::uint8_t> ClientBlockBytes(std::size_t bytes) {
    // Opens the shared block by name and size as the client would and reads its first bytes. If
    // opening or reading fails, a failure is recorded and the zero-filled vector is still
    // returned, so the caller's comparison still runs.
    std::error_code error;
    auto block = platform::SharedMemory::OpenExisting(SENSOR_CLIENT_SHARED_MEMORY_NAME,
                                                      SENSOR_CLIENT_SHARED_MEMORY_SIZE, error);
    std::vector<std::uint8_t> read(bytes);
    if (!block || !block->Read(read.data(), bytes))
        ADD_FAILURE() << "no block: " << error.message();
    return read;
}

// Every grid record a curve of five points that names it.
std::vector<simulator::flight::Flight> FivePointGrid() {
    // Each grid record gets five points whose y is 10 p plus k/1000, so every curve can be told
    // apart by its index: record 3, point 2 is (2, 20.003).
    auto flights = flight_test::Grid();
    for (std::size_t k = 0; k < flights.size(); ++k) {
        flights[k].points.clear();
        for (int p = 0; p < 5; ++p)
            flights[k].points.push_back({float(p), float(10 * p) + float(k) / 1000});
    }
    return flights;
}

// Each test gets a fresh shared block, a table of five-point curves loaded into the global
// g_cTrajectory, and a running peer that records what the client receives. The global table is
// freed again after each test.
class ShotToClient : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(CreateClientSharedMemory());
        flight_test::WriteFlights(m_table.Path(), FivePointGrid());
        g_cTrajectory.LoadTable(m_table.Path());
        // The load must see every written record; a table that failed to load would leave the
        // flight lookups with nothing to find.
        ASSERT_EQ(g_cTrajectory.Count(), 620);
        std::error_code error;
        m_peer = sim::client::GolfClientPeer::Start(m_options, error);
        ASSERT_TRUE(m_peer) << error.message();
    }
    void TearDown() override { g_cTrajectory.FreeTable(); }

    // Runs the report and keeps each line it logs in m_lines, so tests can check both the outcome
    // and what was said.
    ClientReport Report(const SensorShotRecord& record, bool putter) {
        return ReportShotToClient(record, putter,
                                  [this](const char* line) { m_lines.emplace_back(line); });
    }

    std::vector<std::uint64_t> Codes() const {
        std::vector<std::uint64_t> codes;
        for (const auto& m : m_peer->Messages()) codes.push_back(m.code);
        return codes;
    }

    // Members are built in declaration order. The temporary directory therefore exists before the
    // window-directory variable points into it, and both variables are set before SetUp creates
    // the shared block and starts the peer. The suffix gives each fixture its own block name.
    platform::testing::TempDir m_temp{"shot-report-test"};
    platform::testing::ScopedEnv m_windows{"SORVANE_WINDOW_DIR", (m_temp / "windows").c_str()};
    platform::testing::ScopedEnv m_suffix{"SORVANE_SHM_SUFFIX",
                                          platform::testing::UniqueShmSuffix().c_str()};
    camera_test::ScopedClientMemory m_clientMemory;
    flight_test::ScratchFile m_table;
    sim::client::PeerOptions m_options;
    std::unique_ptr<sim::client::GolfClientPeer> m_peer;
    std::vector<std::string> m_lines;
};

const SensorShotRecord kDrive{3, CLUB_DRIVER, 2, 1.5f, 12.0f, 60.0f, 36.9f, 3100.0f, -250.0f};

// The shot result goes first and is sent (sent is true); only then is the trajectory posted (sent
// is false).
TEST_F(ShotToClient, TheRecordIsAnsweredBeforeItsFlightIsPosted) {
    const ClientReport report = Report(kDrive, false);
    EXPECT_TRUE(report.sharedMemory);
    EXPECT_EQ(report.resultStatus, SendStatus::Answered);
    EXPECT_TRUE(report.trajectoryPosted);
    // Waiting for the posted trajectory makes sure both messages are in the peer's record before
    // it is read.
    ASSERT_TRUE(m_peer->WaitForCode(SENSOR_TRAJECTORY, kLongWait));

    const auto messages = m_peer->Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].code, SENSOR_SHOT_RESULT);
    EXPECT_TRUE(messages[0].sent);
    EXPECT_EQ(messages[0].lParam, 36);
    EXPECT_EQ(messages[0].payload, BytesOf(&kDrive));

    // The flight of the record's values, as the flight computation makes it.
    cTS_Base want;
    // Computes the expected curve separately, from the same global table and the record's angles,
    // speed and side spin, so a mismatch shows wrong inputs or a wrong copy.
    want.m_input[cTS_Base::kHAngle] = kDrive.m_HAngle;
    want.m_input[cTS_Base::kVAngle] = kDrive.m_VAngle;
    want.m_input[cTS_Base::kSpeed] = kDrive.m_speed;
    want.m_input[cTS_Base::kSideSpin] = kDrive.m_sideSpin;
    ASSERT_TRUE(want.Swing_GetTrajectory2());
    // Every grid curve has five points, so five are expected here, in lParam and in pointCount.
    ASSERT_EQ(want.m_pointCount, 5);
    EXPECT_EQ(messages[1].code, SENSOR_TRAJECTORY);
    EXPECT_FALSE(messages[1].sent);
    EXPECT_EQ(messages[1].lParam, 5);
    EXPECT_EQ(report.pointCount, 5);
    // The payload is the first five points taken as 12 bytes each, 60 bytes in all.
    EXPECT_EQ(messages[1].payload, BytesOf(want.m_curvedPoints.data(), 5 * 12));
    // The success path logs nothing.
    EXPECT_TRUE(m_lines.empty());
}

// A putt's result is still answered, but no trajectory follows. A drive reported afterwards posts
// one, and waiting for it shows the stream held two results and exactly one trajectory, none of it
// from the putt.
TEST_F(ShotToClient, APuttGetsNoFlight) {
    SensorShotRecord putt = kDrive;
    putt.m_clubType = CLUB_PUTTER;
    putt.m_VAngle = 0;
    const ClientReport report = Report(putt, true);
    EXPECT_EQ(report.resultStatus, SendStatus::Answered);
    EXPECT_FALSE(report.trajectoryPosted);
    Report(kDrive, false);
    ASSERT_TRUE(m_peer->WaitForCode(SENSOR_TRAJECTORY, kLongWait));
    EXPECT_EQ(Codes(), (std::vector<std::uint64_t>{SENSOR_SHOT_RESULT, SENSOR_SHOT_RESULT,
                                                   SENSOR_TRAJECTORY}));
}

TEST_F(ShotToClient, WithoutACurveTheClientGetsAnEmptyFlight) {
    // With no table loaded no curve can be found, yet a trajectory with zero points is still
    // posted.
    g_cTrajectory.FreeTable();
    const ClientReport report = Report(kDrive, false);
    EXPECT_TRUE(report.trajectoryPosted);
    EXPECT_EQ(report.pointCount, 0);
    auto flight = m_peer->WaitForCode(SENSOR_TRAJECTORY, kLongWait);
    ASSERT_TRUE(flight);
    EXPECT_EQ(flight->lParam, 0);
    // The whole block went over the record, all zero.
    const std::vector<std::uint8_t> zeros(sizeof(SensorTrajectoryBlock), 0);
    EXPECT_EQ(ClientBlockBytes(zeros.size()), zeros);
}

TEST_F(ShotToClient, AClientThatDoesNotAnswerKeepsItsRecordAndGetsNoFlight) {
    // The peer holds its answer to the result for an hour while the send timeout drops to 50 ms,
    // so the send times out. The old timeout is restored right after, so later sends in this test
    // use it.
    m_peer->SetShotResultHold(1h);
    const auto saved = platform::winmsg::DefaultSendTimeout();
    platform::winmsg::SetDefaultSendTimeout(50ms);
    const ClientReport report = Report(kDrive, false);
    platform::winmsg::SetDefaultSendTimeout(saved);
    EXPECT_EQ(report.resultStatus, SendStatus::TimedOut);
    EXPECT_FALSE(report.trajectoryPosted);
    // The client may still be reading the record: it stays in place.
    EXPECT_EQ(ClientBlockBytes(sizeof kDrive), BytesOf(&kDrive));
    // One line per message: the result timed out, and the trajectory was withheld.
    EXPECT_EQ(m_lines, (std::vector<std::string>{
                           "-> SENSOR_SHOT_RESULT - the client did not answer in time <-\n",
                           "-> SENSOR_TRAJECTORY - not sent, the client may still read the "
                           "shot <-\n"}));

    // Releasing the hold and waiting for a posted marker gives any late trajectory time to arrive.
    // The codes then show only the held result and the marker.
    m_peer->SetShotResultHold(0ms);
    ASSERT_TRUE(PostToClient(SENSOR_NOT_READY, 0));
    ASSERT_TRUE(m_peer->WaitForCode(SENSOR_NOT_READY, kLongWait));
    EXPECT_EQ(Codes(), (std::vector<std::uint64_t>{SENSOR_SHOT_RESULT, SENSOR_NOT_READY}));
}

}  // namespace
