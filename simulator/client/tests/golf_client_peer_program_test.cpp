// The program on the command line, as the demo and a developer run it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "golf_client_peer.h"
#include "platform/shared_memory.h"
#include "platform/testing/eventually.h"
#include "platform/testing/loop_thread.h"
#include "platform/testing/temp_env.h"
#include "platform/winmsg.h"
#include "sorvane/client_link.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using platform::testing::Eventually;

// A missing file gives empty text, so polling lambdas can call it before the program has written
// anything.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A final line feed yields no empty last entry.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The program run by std::system inherits these variables, so it and the test share a window
// directory and a shared-memory name suffix unique to the test; m_temp is declared first because
// m_windows is built from it. The destructor removes the client block a --create-shm run may leave
// behind.
class PeerProgramTest : public ::testing::Test {
  protected:
    ~PeerProgramTest() override {
        std::error_code ignored;
        platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
    }
    std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

    platform::testing::TempDir m_temp{"peer-program-test"};
    platform::testing::ScopedEnv m_windows{"SORVANE_WINDOW_DIR", (m_temp / "windows").c_str()};
    platform::testing::ScopedEnv m_suffix{"SORVANE_SHM_SUFFIX",
                                          platform::testing::UniqueShmSuffix().c_str()};
};

}  // namespace

TEST_F(PeerProgramTest, PrintsALinePerMessageAndLogsJson) {
    fs::path out = m_temp / "out.txt", log = m_temp / "log.jsonl", status = m_temp / "status";
    // The subshell runs in the background, so std::system returns at once; the status file gets
    // the program's exit code only after it ends.
    std::string command = std::string("(") + GOLF_CLIENT_PEER_PROGRAM +
                          " --create-shm --exit-after 3 --exit-after-ms 60000 --log " +
                          Quoted(log) + " > " + Quoted(out) + " 2>&1; echo $? > " + Quoted(status) +
                          ") &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(Eventually(
        [] { return platform::winmsg::FindWindow(SENSOR_CLIENT_WINDOW_TITLE).has_value(); }));

    std::error_code error;
    // OpenExisting succeeds only because --create-shm made the block before any sensor did.
    auto memory = platform::SharedMemory::OpenExisting(SENSOR_CLIENT_SHARED_MEMORY_NAME,
                                                       SENSOR_CLIENT_SHARED_MEMORY_SIZE, error);
    ASSERT_TRUE(memory) << error.message();
    auto client = platform::winmsg::FindWindow(SENSOR_CLIENT_WINDOW_TITLE);
    ASSERT_TRUE(client);
    ASSERT_TRUE(platform::winmsg::PostMessage(*client, SENSOR_CLIENT_MESSAGE, SENSOR_READY, 1));
    SensorShotRecord shot{4, 1, 1000, 2.0f, 15.0f, 55.5f, 34.0f, 3100.0f, 0.0f};
    // Written before the send so the snapshot taken while handling it holds this record.
    std::memcpy(memory->Data(), &shot, sizeof shot);
    EXPECT_TRUE(
        platform::winmsg::SendMessage(*client, SENSOR_CLIENT_MESSAGE, SENSOR_SHOT_RESULT, 36, 30s)
            .Answered());
    ASSERT_TRUE(platform::winmsg::PostMessage(*client, SENSOR_CLIENT_MESSAGE, SENSOR_NOT_READY, 0));
    // A non-empty status file means the program ended on its own after the third message.
    ASSERT_TRUE(Eventually([&] { return fs::exists(status) && fs::file_size(status) > 0; }));

    EXPECT_EQ(ReadFile(status), "0\n");
    auto lines = Lines(ReadFile(out));
    ASSERT_EQ(lines.size(), 3u) << ReadFile(out);
    EXPECT_NE(lines[0].find(" ms  post 8024 7102 SENSOR_READY lParam 1"), std::string::npos);
    EXPECT_NE(lines[1].find(" ms  send 8024 7101 SENSOR_SHOT_RESULT lParam 36 | club 4 type 1 "
                            "path 1000 speed 55.50 h 2.00 v 15.00"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("post 8024 7103 SENSOR_NOT_READY lParam 0"), std::string::npos);

    auto json = Lines(ReadFile(log));
    ASSERT_EQ(json.size(), 3u);
    auto shotJson = nlohmann::json::parse(json[1]);
    EXPECT_EQ(shotJson["code"], 7101);
    EXPECT_EQ(shotJson["kind"], "send");
    EXPECT_EQ(shotJson["payload"]["speed"], 55.5);
    EXPECT_EQ(shotJson["payload"]["club_number"], 4);
}

TEST_F(PeerProgramTest, AClientThatDiesEndsAWaitingSendAtOnce) {
    fs::path out = m_temp / "out.txt", pid = m_temp / "pid";
    // $! is the program's pid, kept for the kill below.
    std::string command = std::string(GOLF_CLIENT_PEER_PROGRAM) + " --hold-shot-ms 3600000 > " +
                          Quoted(out) + " 2>&1 & echo $! > " + Quoted(pid);
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(Eventually([&] { return fs::exists(pid) && fs::file_size(pid) > 0; }));
    ASSERT_TRUE(Eventually(
        [] { return platform::winmsg::FindWindow(SENSOR_CLIENT_WINDOW_TITLE).has_value(); }));

    // The bound is an hour away: only the client's death can end this send.
    auto send = std::async(std::launch::async, [] {
        auto client = platform::winmsg::FindWindow(SENSOR_CLIENT_WINDOW_TITLE);
        return client ? platform::winmsg::SendMessage(*client, SENSOR_CLIENT_MESSAGE,
                                                      SENSOR_SHOT_RESULT, 36, 1h)
                      : platform::winmsg::SendResult{};
    });
    ASSERT_TRUE(
        Eventually([&] { return ReadFile(out).find("SENSOR_SHOT_RESULT") != std::string::npos; }));
    // The SENSOR_SHOT_RESULT line shows the send is being handled and held for an hour, so the
    // kill lands during the hold.
    std::string kill = "kill -9 " + Lines(ReadFile(pid)).at(0);
    ASSERT_EQ(std::system(kill.c_str()), 0);
    // PeerGone, not TimedOut: the sender notices the death instead of waiting out its hour.
    EXPECT_EQ(send.get().status, platform::winmsg::SendStatus::PeerGone);
    // Its endpoint stays behind, and is no window once the process has gone whole.
    EXPECT_TRUE(Eventually(
        [] { return !platform::winmsg::FindWindow(SENSOR_CLIENT_WINDOW_TITLE).has_value(); }));
}

TEST_F(PeerProgramTest, SendsRequestsAndPrintsTheAnswers) {
    platform::testing::RecordingWindow sensor(SENSOR_WINDOW_TITLE,
                                              [](const platform::winmsg::Message&) { return 5; });
    ASSERT_TRUE(sensor.Registered()) << sensor.Error().message();

    // A client already holds the window: requests alone need none.
    std::error_code error;
    // Had the program tried to register the client window, its start would fail and it would exit
    // 1, so exit 0 shows --requests-only registers none.
    auto client = sim::client::GolfClientPeer::Start({}, error);
    ASSERT_TRUE(client) << error.message();

    fs::path out = m_temp / "out.txt";
    std::string command = std::string(GOLF_CLIENT_PEER_PROGRAM) +
                          " --requests-only --post 7100=3 --send 7106 --post 9024 > " +
                          Quoted(out) + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Lines(ReadFile(out)),
              (std::vector<std::string>{
                  "request post 8024 7100 SENSOR_SET_CLUB lParam 3 -> posted",
                  "request send 8024 7106 SENSOR_CAMERA_QUERY lParam 0 -> answered, answer 5",
                  "request post 9024 SENSOR_LOCK_WINDOW -> posted"}));
    // The last post may still be on its way when the program has ended.
    ASSERT_TRUE(sensor.WaitForCount(3));
    auto seen = sensor.Messages();
    EXPECT_EQ(seen[0].lParam, 3);
    EXPECT_EQ(seen[2].message, SENSOR_LOCK_WINDOW);
}

TEST_F(PeerProgramTest, RefusesABadCommandLine) {
    // "--post" lacks a value, "--post x" is no number, "--hold-shot-ms -5" is negative, "--bogus
    // 1" is unknown; each must exit 2.
    for (const char* arguments : {"--post", "--post x", "--hold-shot-ms -5", "--bogus 1"}) {
        SCOPED_TRACE(arguments);
        std::string command =
            std::string(GOLF_CLIENT_PEER_PROGRAM) + " " + arguments + " > /dev/null 2>&1";
        int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    }
}
