// The ready handshake of the two cameras and what the golf client sees of it, both cameras
// stepped frame by frame on the test's thread.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_test_support.h"
#include "client_recorder.h"
#include "common/side_shot_block.h"
#include "fake_camera_library.h"
#include "synthetic_tee.h"

namespace {

using namespace synthetic_tee;

const CRectT kArea(100, 160, 140, 120);

class ReadyHandshake : public camera_test::CameraFixture {
  protected:
    ReadyHandshake() {
        PrepareWithoutLoop(m_main, WorkDir().c_str(), SENSOR_TOP_MAIN, 0);
        PrepareWithoutLoop(m_side, WorkDir().c_str(), SENSOR_TOP_SIDE, 1);
        PairCameras(m_main, m_side, std::make_shared<SideShotBlock>());
        for (CMainCamera* camera :
             {static_cast<CMainCamera*>(&m_main), static_cast<CMainCamera*>(&m_side)}) {
            for (int club : {CLUB_IRON, CLUB_ROUGH, CLUB_PUTTER}) SetArea(*camera, club, kArea);
            SetArea(*camera, CLUB_DRIVER, {20, 20, 80, 60});
            camera->m_clubType = CLUB_IRON;
            camera->m_readyCount = 0;
            camera->m_emptyCount = 0;
            camera->m_analyzeShotOverride = [](CMainCamera&) { return SHOT_NONE; };
        }
        m_mainBall.spots = {BallAt(AtBase(m_main, 150, 200))};
        m_sideBall.spots = {BallAt(AtBase(m_side, 150, 200))};
    }

    void StepBoth(int frames, bool mainBall = true, bool sideBall = true) {
        for (int frame = 0; frame < frames; ++frame) {
            Step(m_main, mainBall ? m_mainBall : m_empty);
            Step(m_side, sideBall ? m_sideBall : m_empty);
        }
    }
    int Count(const std::string& line) const {
        int count = 0;
        for (const std::string& logged : m_log.Lines()) count += logged + "\n" == line;
        return count;
    }

    fake_camera::ScopedCameras m_cameras{{}};
    CMainCamera m_main;
    CSideCamera m_side;
    Scene m_mainBall, m_sideBall, m_empty;
    camera_test::ClientRecorder m_client;
};

TEST_F(ReadyHandshake, TheMainCameraReportsReadyOnceBothHoldTheBall) {
    // The main camera is ready first; it asks again on every ready frame.
    for (int frame = 0; frame < 150; ++frame) Step(m_main, m_mainBall);
    ASSERT_EQ(m_main.m_ballState, BALL_READY);
    EXPECT_EQ(Count("-> Top Main - Ready <-\n"), 150 - 101);
    EXPECT_EQ(m_main.m_isReady, 0);

    // The side camera becomes ready, and marks itself so on its next frame.
    for (int frame = 0; frame < 102; ++frame) Step(m_side, m_sideBall);
    ASSERT_EQ(m_side.m_isReady, 1);
    m_client.Sync();
    EXPECT_TRUE(m_client.Received(SENSOR_READY).empty());

    // The next ready frame of the main camera reports it, and no later one again.
    Step(m_main, m_mainBall);
    EXPECT_EQ(Count("-> Top Main/Side - Ready <-\n"), 1);
    StepBoth(50);
    m_client.Sync();
    const auto ready = m_client.Received(SENSOR_READY);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].lParam, CLUB_IRON);
    EXPECT_FALSE(ready[0].sent);
    EXPECT_TRUE(m_client.Received(SENSOR_NOT_READY).empty());
}

TEST_F(ReadyHandshake, CamerasOnDifferentClubTypesStartOverAboutEvery101Frames) {
    m_side.m_clubType = CLUB_ROUGH;
    StepBoth(103);
    EXPECT_EQ(Count("-> 클럽잡힌 영역이 틀려서 다시 볼을 찾는다. <-\n"), 1);
    EXPECT_EQ(m_main.m_ballState, BALL_EMPTY);
    EXPECT_EQ(m_side.m_ballState, BALL_EMPTY);
    EXPECT_EQ(m_main.m_isReady, 0);
    EXPECT_EQ(m_side.m_isReady, 0);
    // Both count the ball in from scratch and disagree again: resets at frames 103, 205, 307.
    int frame = 103;
    for (const int reset : {205, 307}) {
        SCOPED_TRACE(reset);
        StepBoth(reset - 1 - frame);
        EXPECT_EQ(Count("-> 클럽잡힌 영역이 틀려서 다시 볼을 찾는다. <-\n"), reset == 205 ? 1 : 2);
        StepBoth(1);
        EXPECT_EQ(Count("-> 클럽잡힌 영역이 틀려서 다시 볼을 찾는다. <-\n"), reset == 205 ? 2 : 3);
        frame = reset;
    }
    StepBoth(320 - frame);
    EXPECT_EQ(Count("-> 클럽잡힌 영역이 틀려서 다시 볼을 찾는다. <-\n"), 3);
    m_client.Sync();
    EXPECT_TRUE(m_client.Received(SENSOR_READY).empty());
    EXPECT_TRUE(m_client.Received(SENSOR_NOT_READY).empty());
}

TEST_F(ReadyHandshake, ASideCameraThatLosesTheBallTakesTheMainOneWithIt) {
    StepBoth(103);
    m_client.Sync();
    ASSERT_EQ(m_client.Received(SENSOR_READY).size(), 1u);

    // The side camera's trigger, its analysis finds nothing: not ready on its next frame.
    Step(m_side, m_empty);
    ASSERT_EQ(m_side.m_ballState, BALL_EMPTY);
    Step(m_side, m_empty);
    EXPECT_EQ(m_side.m_isReady, 0);
    EXPECT_EQ(m_main.m_ballState, BALL_EMPTY);
    m_client.Sync();
    EXPECT_TRUE(m_client.Received(SENSOR_NOT_READY).empty());  // the side camera never tells

    Step(m_main, m_mainBall);
    EXPECT_EQ(m_main.m_isReady, 0);
    m_client.Sync();
    const auto notReady = m_client.Received(SENSOR_NOT_READY);
    ASSERT_EQ(notReady.size(), 1u);
    EXPECT_EQ(notReady[0].lParam, 0);
}

TEST_F(ReadyHandshake, APuttIsReportedNotReadyByTheCameraThatDropsSecond) {
    m_main.m_clubType = CLUB_PUTTER;
    m_side.m_clubType = CLUB_PUTTER;
    StepBoth(103);
    m_client.Sync();
    ASSERT_EQ(m_client.Received(SENSOR_READY).size(), 1u);
    EXPECT_EQ(m_client.Received(SENSOR_READY)[0].lParam, CLUB_PUTTER);

    Step(m_main, m_empty);  // trigger
    Step(m_main, m_empty);  // not ready; the side camera still is
    EXPECT_EQ(m_main.m_isReady, 0);
    EXPECT_EQ(m_side.m_ballState, BALL_READY);
    m_client.Sync();
    EXPECT_TRUE(m_client.Received(SENSOR_NOT_READY).empty());

    Step(m_side, m_empty);
    Step(m_side, m_empty);
    m_client.Sync();
    EXPECT_EQ(m_client.Received(SENSOR_NOT_READY).size(), 1u);
}

// Each camera drops ready on its own thread; when both drop a putt at once, exactly one of
// them tells the client.
TEST_F(ReadyHandshake, APuttDroppedByBothCamerasAtOnceIsReportedOnce) {
    m_main.m_clubType = CLUB_PUTTER;
    m_side.m_clubType = CLUB_PUTTER;
    constexpr int kRounds = 300;
    std::barrier rounds(3);
    auto drop = [&](CMainCamera& camera) {
        for (int round = 0; round < kRounds; ++round) {
            rounds.arrive_and_wait();  // both ready
            camera.NotifyNotReady();
            rounds.arrive_and_wait();
        }
    };
    std::thread main(drop, std::ref(m_main));
    std::thread side(drop, std::ref<CMainCamera>(m_side));
    // Each round waits for its report at the client: the posts come from two other threads
    // (no marker of this thread can show they arrived), and a flood of them would fill the
    // client's queue, where a post is dropped as the window messages drop it.
    int arrived = 0;
    for (int round = 0; round < kRounds; ++round) {
        m_main.m_isReady = 1;
        m_side.m_isReady = 1;
        m_main.m_readyPosted = true;  // the client was told the putt was ready
        const std::size_t from = m_client.Peer().MessageCount();
        rounds.arrive_and_wait();
        rounds.arrive_and_wait();
        if (m_client.Peer().WaitForCode(SENSOR_NOT_READY, std::chrono::seconds(30), from))
            ++arrived;
    }
    main.join();
    side.join();
    m_client.Sync();
    EXPECT_EQ(arrived, kRounds);
    EXPECT_EQ(m_client.Received(SENSOR_NOT_READY).size(), static_cast<std::size_t>(kRounds));
}

// The side camera drops its ball on its own thread while the main camera's thread steps its
// ready ball: the side camera's BALL_EMPTY on the main camera lands between two of the main
// camera's frames and is seen by the next, never overwritten by a frame under way.
TEST_F(ReadyHandshake, TheSideCamerasDropReachesTheMainCameraWhileItSteps) {
    StepBoth(103);
    ASSERT_EQ(m_main.m_isReady, 1);
    // The main camera's thread says, after each of its frames, what the test had changed before
    // the frame began and where its ready flag ended. Its flag passes through 1 inside a frame
    // while the side camera is not ready, so only the thread itself can read it between frames.
    struct Frame {
        int change;
        int isReady;
    };
    std::mutex mutex;
    std::condition_variable stepped;
    std::vector<Frame> frames;
    std::atomic<int> change{0};
    std::atomic<bool> stop{false};
    std::thread main([&] {
        while (!stop) {
            const int before = change.load();
            Step(m_main, m_mainBall);
            {
                std::lock_guard lock(mutex);
                frames.push_back({before, m_main.m_isReady});
            }
            stepped.notify_all();
        }
    });
    // The ready flags at the end of the frames begun after the latest change, once there are
    // `count` of them or one of them ended with `isReady`. They are the newest frames: the
    // changes only grow.
    auto framesSinceChange = [&](std::size_t count, int isReady) {
        std::unique_lock lock(mutex);
        std::vector<int> seen;
        stepped.wait_for(lock, std::chrono::seconds(30), [&] {
            seen.clear();
            for (auto frame = frames.rbegin(); frame != frames.rend() && frame->change == change;
                 ++frame)
                seen.insert(seen.begin(), frame->isReady);
            return seen.size() >= count ||
                   std::find(seen.begin(), seen.end(), isReady) != seen.end();
        });
        return seen;
    };
    for (int round = 0; round < 30 && !HasFailure(); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        {
            TrackingStateLock lock(m_side);
            m_side.m_isReady = 1;
        }
        ++change;
        // Back to ready within a few frames (the ball is counted in again first).
        const std::vector<int> toReady = framesSinceChange(20, 1);
        EXPECT_NE(std::find(toReady.begin(), toReady.end(), 1), toReady.end());

        m_side.NotifyNotReady();  // the main camera's ball state becomes BALL_EMPTY
        ++change;
        // The first frame begun after it sees it.
        const std::vector<int> dropped = framesSinceChange(1, 0);
        if (dropped.empty()) {
            ADD_FAILURE() << "the main camera's thread made no frame in 30 s";
            break;
        }
        EXPECT_EQ(dropped.front(), 0);
    }
    stop = true;
    main.join();
}

TEST_F(ReadyHandshake, ACameraWithoutPartnerNeverReportsReady) {
    m_main.m_partnerCamera = nullptr;
    m_side.m_partnerCamera = nullptr;
    for (int frame = 0; frame < 120; ++frame) Step(m_main, m_mainBall);
    ASSERT_EQ(m_main.m_ballState, BALL_READY);
    EXPECT_EQ(m_main.m_isReady, 0);   // asked again on every ready frame
    m_main.m_clubType = CLUB_PUTTER;  // a putt without partner: nobody to wait for
    Step(m_main, m_empty);
    Step(m_main, m_empty);
    m_client.Sync();
    EXPECT_TRUE(m_client.Received(SENSOR_READY).empty());
    EXPECT_TRUE(m_client.Received(SENSOR_NOT_READY).empty());
}

// No shot could be reported without the block: the client is not told to hit, nor told "not
// ready" about a ball it was never told was ready. The block is asked for again at each ready
// frame, so that one that can be had later still lets the client hit.
TEST_F(ReadyHandshake, WithoutAGolfClientBlockTheReadyWaitsForOne) {
    CloseClientSharedMemory();
    const auto block = ClientSharedMemoryPath();
    std::filesystem::remove(block);
    ASSERT_EQ(::mkfifo(block.c_str(), 0600), 0);  // under the name: nothing a block can be
    StepBoth(120);
    ASSERT_EQ(m_main.m_ballState, BALL_READY);
    m_client.Sync();
    EXPECT_TRUE(m_client.Received(SENSOR_READY).empty());
    EXPECT_EQ(Count("-> Top Main/Side - Ready, not posted : no golf-client block <-\n"), 1);
    EXPECT_EQ(Count("-> Top Main/Side - Ready <-\n"), 0);

    // The ball goes without a ready that went out: no not-ready either.
    StepBoth(3, false, false);
    ASSERT_EQ(m_main.m_isReady, 0);
    m_client.Sync();
    EXPECT_TRUE(m_client.Received(SENSOR_NOT_READY).empty());

    // The next ball while there is still none; then the name is freed on a ready frame.
    StepBoth(120);
    std::filesystem::remove(block);
    StepBoth(1);
    m_client.Sync();
    ASSERT_EQ(m_client.Received(SENSOR_READY).size(), 1u);
    EXPECT_EQ(Count("-> Top Main/Side - Ready <-\n"), 1);
    StepBoth(3, false, false);
    m_client.Sync();
    EXPECT_EQ(m_client.Received(SENSOR_NOT_READY).size(), 1u);
}

// A putt that one camera held ready while the pair never was: the side camera that drops it
// last has no ready of the client's to take back.
TEST_F(ReadyHandshake, APuttNeverReportedReadyIsNeverReportedNotReady) {
    m_main.m_clubType = CLUB_PUTTER;
    m_side.m_clubType = CLUB_PUTTER;
    StepBoth(103, false, true);  // only the side camera sees the ball
    ASSERT_EQ(m_side.m_isReady, 1);
    StepBoth(3, false, false);
    ASSERT_EQ(m_side.m_isReady, 0);
    m_client.Sync();
    EXPECT_TRUE(m_client.Received(SENSOR_READY).empty());
    EXPECT_TRUE(m_client.Received(SENSOR_NOT_READY).empty());
}

// The main window pairs the cameras once both opened; a slow second open leaves the main
// camera's ball ready before then.
TEST_F(ReadyHandshake, AMainCameraReadyBeforeThePairingIsReportedOnceItIsPaired) {
    m_main.m_partnerCamera = nullptr;
    m_side.m_partnerCamera = nullptr;
    for (int frame = 0; frame < 120; ++frame) Step(m_main, m_mainBall);
    ASSERT_EQ(m_main.m_ballState, BALL_READY);
    PairCameras(m_main, m_side, std::make_shared<SideShotBlock>());
    StepBoth(120);
    m_client.Sync();
    const auto ready = m_client.Received(SENSOR_READY);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].lParam, CLUB_IRON);
}

}  // namespace
