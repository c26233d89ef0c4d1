// A process that could not make the client shared memory: the shot reaches the callbacks, the
// log, shot.ini and the club-path pictures, and nothing is sent to the client. A program of
// its own, so that no view of an earlier test's block is held.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/client_transport.h"
#include "golf_client_peer.h"
#include "handoff/shot_handoff.h"
#include "platform/testing/temp_env.h"
#include "result_recorder.h"
#include "shot_camera.h"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

TEST(HandOffWithoutSharedMemory, SendsNothingAndKeepsEverythingElse) {
    ASSERT_FALSE(HasClientSharedMemory());
    platform::testing::TempDir dir{"hand-off-no-client"};
    platform::testing::ScopedEnv windows{"SORVANE_WINDOW_DIR", (dir / "windows").c_str()};
    platform::testing::ScopedEnv suffix{"SORVANE_SHM_SUFFIX",
                                        platform::testing::UniqueShmSuffix().c_str()};
    // Under the block's name something no block can be: none can be had for the shot.
    ASSERT_EQ(::mkfifo(ClientSharedMemoryPath().c_str(), 0600), 0);
    std::error_code error;
    auto peer = sim::client::GolfClientPeer::Start({}, error);
    ASSERT_TRUE(peer) << error.message();

    camera_test::ResultRecorder results;
    CMainCamera camera;
    camera_test::GiveShotBuffers(camera, SENSOR_TOP_MAIN, dir.Path());
    camera.m_resultCallback.Set(results.Callback());
    ShotRecord shot;
    shot.SetValues({40.0f, 0.5f, 18.0f, 200.0f, 5000.0f});
    camera_test::RecordedOutput out;
    EXPECT_EQ(HandOffShot(camera, shot, {CLUB_IRON, 30, false}, out), SHOT_MEASURED);

    EXPECT_EQ(results.Records().size(), 1u);
    EXPECT_EQ(out.moves, std::vector<std::string>{"(S 40.00)(H 0.50)(V 18.00)"});
    EXPECT_NE(out.log.find("-> result - "), std::string::npos);
    EXPECT_EQ(out.shotIniWrites, 1);
    EXPECT_TRUE(fs::exists(dir / "data" / "club_path" / "image_4.bmp"));

    // Only what is posted after the shot arrives.
    ASSERT_TRUE(PostToClient(SENSOR_NOT_READY, 0));
    ASSERT_TRUE(peer->WaitForCode(SENSOR_NOT_READY, 30s));
    EXPECT_EQ(peer->MessageCount(), 1u);
}

}  // namespace
