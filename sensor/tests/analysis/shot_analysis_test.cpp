// The shot analysis on synthetic bursts: the stages from the burst to the measured values,
// each rule on a scene made to show it.
#include <gtest/gtest.h>

#include <cmath>

#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "common/side_shot_block.h"
#include "fake_camera_library.h"
#include "synthetic_shot.h"

namespace {

using namespace camera_test;
using namespace synthetic;

constexpr int kRestX = 150;
constexpr int kRestY = 240;

// A ball's path: burst frame i shows it at (x0 + vx i, y0 - vy i); frame 0, the trigger
// frame, shows it just leaving (4 rows up).
struct Flight {
    int vx = 0;
    int vy = 16;
    int x0 = kRestX;
    int y0 = kRestY - 4;
    int X(int i) const { return x0 + vx * i; }
    int Y(int i) const { return y0 - vy * i; }
};

// A camera opened on the stand-in library and stopped again: its buffers stay, no thread
// touches them, and each test drives the analysis' stages on this thread.
class Analysis : public CameraFixture {
  protected:
    Analysis() : m_relauncher(Path("no-relauncher-here")) {
        m_camera.m_steps = &m_steps;
        EXPECT_TRUE(m_camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
        m_camera.Stop();
        // Calibrated as the rig is: 2.07 mm a pixel, the scale the angle's length assumes.
        m_camera.SetMeter(42);
    }
    ~Analysis() override { m_camera.m_isCapturing = 0; }

    // The ball at rest for the club, with the rectangles the tracking leaves for the trigger.
    void Rest(int club, int x = kRestX, int y = kRestY) {
        m_camera.m_clubType = club;
        m_camera.m_trackedAreas.foundBall.Set(x, y, kBallSize, kBallSize);
        CRectT check;
        switch (club) {
            case CLUB_DRIVER:
                check.Set(40, 0, 240, y - 4);
                break;
            case CLUB_PUTTER:
                check.Set(x - 42, y - 144, 100, 140);
                break;
            case CLUB_BUNKER:
                check.Set(40, 52, 240, y - 80);
                break;
            default:
                check.Set(40, 64, 240, y - 68);
        }
        check.Clamp(kW, kH);
        m_camera.m_trackedAreas.ballCheck = check;
        m_rest = Frame();
        m_rest.Ball(x, y);
        for (auto& previous : m_camera.m_prevFrames)
            std::memcpy(previous.get(), m_rest.pixels.data(), m_rest.pixels.size());
    }

    // Burst frames 0 .. count - 1 of a flight, each with `extra` drawn on it.
    std::vector<Frame> Burst(const Flight& flight, int count,
                             const std::function<void(int, Frame&)>& extra = {}) {
        std::vector<Frame> frames;
        for (int i = 0; i < count; ++i) {
            Frame f;
            f.Ball(flight.X(i), flight.Y(i));
            if (extra) extra(i, f);
            frames.push_back(std::move(f));
        }
        return frames;
    }

    // Frame 0 becomes the trigger frame, the rest the camera's reads.
    std::optional<AnalysisResult> Measure(std::vector<Frame> frames) {
        std::memcpy(m_camera.m_frame.get(), frames[0].pixels.data(), frames[0].pixels.size());
        frames.erase(frames.begin());
        m_burst = std::make_unique<RecordedBurst>(std::move(frames));
        m_out = std::make_unique<RecordedOutput>(m_burst.get());
        m_shot = std::make_unique<ShotAnalysis>(m_camera, *m_burst, *m_out);
        return m_shot->Measure();
    }

    std::string Lines() const {
        std::string all;
        for (const auto& l : m_out->lines) all += l;
        return all;
    }
    const CBall& BallOf(int i) const { return m_shot->Shot().balls[i].m_ball; }

    fake_camera::ScopedCameras m_cameras{{fake_camera::MainCamera()}};
    ScopedRelauncherProgram m_relauncher;
    RecordingSteps m_steps;
    CMainCamera m_camera;
    // The channel of the pairs the tests make.
    const std::shared_ptr<SideShotBlock> m_sideResults = std::make_shared<SideShotBlock>();
    Frame m_rest;
    std::unique_ptr<RecordedBurst> m_burst;
    std::unique_ptr<RecordedOutput> m_out;
    std::unique_ptr<ShotAnalysis> m_shot;
};

// The ball found in a frame lies on the painted ball, within the scan's two-pixel steps and
// the edge probes.
void ExpectOnBall(const CRectT& found, int x, int y) {
    EXPECT_NEAR(found.m_x, x, 3) << "y " << found.m_y;
    EXPECT_NEAR(found.m_y, y, 6) << "x " << found.m_x;
    EXPECT_NEAR(found.m_width, kBallSize, 3);
}

// A drive fast enough that the scan's grid of two rows is a small share of its step keeps the
// speed its frames give; a slow one, whose frame speeds step by an eighth of themselves, takes
// the slope of its line over the burst.
TEST_F(Analysis, ADriveMeasuredFromItsPixels) {
    struct Case {
        const char* what;
        int rows;  // a frame
        bool line;
    };
    for (const Case c : {Case{"16 rows a frame", 16, true}, Case{"50 rows a frame", 50, false}}) {
        SCOPED_TRACE(c.what);
        Rest(CLUB_DRIVER);
        const Flight flight{.vx = 2, .vy = c.rows};
        const auto end = Measure(Burst(flight, 30));
        ASSERT_FALSE(end) << Lines();

        // The trigger frame shows the ball barely moved: no ball; then four balls end the
        // search.
        EXPECT_EQ(m_shot->LastFrame(), 4);
        EXPECT_EQ(m_shot->BallCount(), 4);
        EXPECT_EQ(m_shot->FirstBallFrame(), 1);
        for (int i = 1; i <= 4; ++i) {
            SCOPED_TRACE(i);
            ExpectOnBall(BallOf(i).m_ballArea, flight.X(i), flight.Y(i));
        }
        // Between consecutive frames the scan lands on the same spot of the ball: the frame
        // speed is the painted move, 2.07 mm a pixel over the fixed 2 ms.
        const double ratio = m_camera.m_imageRatio;
        const double move = std::hypot(c.rows, 2);
        const float perFrame = static_cast<float>(ratio * move / 2);
        for (int i = 2; i <= 4; ++i) EXPECT_FLOAT_EQ(BallOf(i).m_speed, perFrame) << i;
        // Frame 1 against the resting ball: the rows over 1.5 frames.
        const CRectT& one = BallOf(1).m_ballArea;
        const float first =
            static_cast<float>(ratio * std::hypot((kRestY - one.m_y) / 1.5, kRestX - one.m_x) / 2);
        EXPECT_NEAR(BallOf(1).m_speed, first, 1e-4);
        EXPECT_NE(first, perFrame);
        if (c.line) {
            // The line through the four balls: the painted move, whatever frame 1 read.
            EXPECT_NEAR(m_shot->Shot().speed, perFrame, perFrame * 0.01) << Lines();
            EXPECT_NE(Lines().find("-> Slow Shot Line - balls : 4"), std::string::npos);
        } else {
            // The two distinct speeds' mean (three equal ones are no mode yet).
            EXPECT_FLOAT_EQ(m_shot->Shot().speed,
                            (std::min(first, perFrame) + std::max(first, perFrame)) / 2)
                << Lines();
            EXPECT_EQ(Lines().find("-> Slow Shot Line"), std::string::npos);
        }
        // Drifting to larger x: a positive angle, from the last frame, within a pixel step of
        // the painted centres (the resting ball's is at x 160, the last frame's at 167.5).
        auto degrees = [](double dx, double dy) { return std::atan2(dx, dy) * 180 / M_PI; };
        const double up = kRestY - flight.Y(4);
        EXPECT_NEAR(m_shot->Shot().HAngle, degrees(7.5, up), degrees(3, up));
        EXPECT_EQ(m_shot->Shot().ballAreaForHAngle.m_x, BallOf(4).m_ballArea.m_x);
        EXPECT_FLOAT_EQ(m_shot->Shot().VAngle, 0.0f);
        EXPECT_FLOAT_EQ(BallOf(0).m_speed, SHOT_NO_VALUE);
        EXPECT_TRUE(m_out->moves.empty());
    }
}

TEST_F(Analysis, TheBurstIsReadBeforeAnythingIsWritten) {
    Rest(CLUB_DRIVER);
    ASSERT_FALSE(Measure(Burst(Flight{}, 30))) << Lines();
    EXPECT_EQ(m_burst->Reads(), 29);
    EXPECT_EQ(m_out->opens, 1);
    EXPECT_EQ(m_out->readsAtOpen, 29);
    ASSERT_FALSE(m_out->lines.empty());
    EXPECT_EQ(m_out->lines[0], "-> MY_PRODUCT_VERSION : 2.0.0.70 <-\n");
    EXPECT_EQ(m_out->shotInis, 1);
    for (const char* name :
         {"image_prev.bmp", "image_prev_a.bmp", "image_prev_b.bmp", "image_prev_c.bmp",
          "image_0.bmp", "image_isRightHand.bmp", "image_diff_second_0.bmp",
          "image_diff_first_0.bmp", "image_4.bmp", "image_club_path_first_image.bmp",
          "image_club_path_second_image_2.bmp"})
        EXPECT_TRUE(m_out->HasImage(name)) << name;
    EXPECT_FALSE(m_out->HasImage("image_5.bmp"));
    // Frame 0 of the burst is the trigger frame itself.
    EXPECT_EQ(std::memcmp(m_camera.m_burstFrames.get(), m_camera.m_frame.get(), kW * kH), 0);
}

TEST_F(Analysis, BurstLengthByClub) {
    struct Case {
        int club;
        int reads;
    };
    for (const Case c : {Case{CLUB_DRIVER, 29}, Case{CLUB_IRON, 29}, Case{CLUB_BUNKER, 41},
                         Case{CLUB_PUTTER, 58}}) {
        SCOPED_TRACE(c.club);
        Rest(c.club);
        m_camera.m_isCapturing = 1;
        std::vector<Frame> frames(60);
        for (int k = 0; k < 60; ++k) frames[k].pixels[0] = static_cast<unsigned char>(k);
        Measure(frames);
        EXPECT_EQ(m_burst->Reads(), c.reads);
        // A putt keeps every second camera frame after the trigger frame.
        const int step = c.club == CLUB_PUTTER ? 2 : 1;
        for (int i = 1; i < (c.club == CLUB_BUNKER ? 42 : 30); ++i)
            ASSERT_EQ(m_camera.m_burstFrames[static_cast<std::size_t>(i) * kW * kH], step * i)
                << "frame " << i;
    }
}

TEST_F(Analysis, AFailedReadIsACameraFault) {
    Rest(CLUB_DRIVER);
    std::vector<Frame> frames = Burst(Flight{}, 30);
    std::memcpy(m_camera.m_frame.get(), frames[0].pixels.data(), frames[0].pixels.size());
    RecordedBurst burst(frames);
    burst.FailFromRead(5);
    RecordedOutput out(&burst);
    ShotAnalysis shot(m_camera, burst, out);
    EXPECT_EQ(shot.Measure(), SHOT_NONE);
    EXPECT_EQ(burst.Reads(), 5);  // no read after the failed one
    EXPECT_EQ(out.moves, std::vector<std::string>{"---"});
    EXPECT_NE(ReadText("camera.txt").find("CMainCamera::CameraError"), std::string::npos);
}

TEST_F(Analysis, APauseDuringAPuttEndsItWithoutAFault) {
    Rest(CLUB_PUTTER);
    m_camera.m_isCapturing = 1;
    m_camera.m_isPaused = 1;
    EXPECT_EQ(Measure(Burst(Flight{}, 30)), SHOT_NONE);
    m_camera.m_isPaused = 0;
    EXPECT_EQ(m_burst->Reads(), 0);
    EXPECT_EQ(m_out->moves, std::vector<std::string>{"---"});
    EXPECT_FALSE(std::filesystem::exists(Path("camera.txt")));
}

TEST_F(Analysis, WithoutABallTheSearchStopsByTheClubsMissLimit) {
    struct Case {
        int club;
        int lastFrame;
    };
    for (const Case c :
         {Case{CLUB_DRIVER, 1}, Case{CLUB_IRON, 1}, Case{CLUB_PUTTER, 9}, Case{CLUB_BUNKER, 37}}) {
        SCOPED_TRACE(c.club);
        Rest(c.club);
        std::vector<Frame> empty(60);
        EXPECT_EQ(Measure(empty), SHOT_NONE);
        EXPECT_EQ(m_shot->LastFrame(), c.lastFrame);
        EXPECT_EQ(m_shot->BallCount(), 0);
        EXPECT_EQ(m_out->moves, std::vector<std::string>{"---"});  // the ball never rose
    }
}

TEST_F(Analysis, ASlowPuttIsMeasuredOverItsRollWithThePutterHeadOverItsPlace) {
    // Camera frame k after the trigger shows the ball `perFrame` rows up; a putt's burst keeps
    // every second frame. A slow ball stands clear of where it lay before the trigger only
    // after several burst frames; late in the burst the putter head, no deeper than the ball
    // and wider, lies over the ball's place.
    struct Case {
        const char* what;
        int perFrame;
        int headFrom;  // camera frame from which the head lies over the place; -1 never
    };
    const Case cases[] = {
        {"a putt of a pixel a frame", 1, -1},
        {"the head over the place", 2, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rest(CLUB_PUTTER);
        m_camera.m_isRightHand = 0;
        m_camera.m_isCapturing = 1;  // every second frame is thrown away
        std::vector<Frame> frames;
        for (int k = 0; k < 60; ++k) {
            Frame f;
            f.Ball(kRestX, kRestY - 2 - c.perFrame * k);
            if (c.headFrom >= 0 && k >= c.headFrom) f.Rect(CRectT(kRestX - 10, kRestY + 4, 45, 14));
            frames.push_back(std::move(f));
        }
        EXPECT_FALSE(Measure(frames)) << Lines();
        EXPECT_GE(m_shot->BallCount(), 20);
        // Two camera frames a burst frame, at the putter's image scale.
        const float roll = m_camera.GetShotImageRatio() * 2 * c.perFrame / 2;
        EXPECT_NEAR(m_shot->Shot().speed, roll, roll * 0.03);
    }
}

TEST_F(Analysis, TheClubPassingOverTheRestingBallIsAnEmptySwing) {
    Rest(CLUB_IRON);
    // The ball stays; a ball-sized club head rises through the search area.
    std::vector<Frame> frames;
    for (int i = 0; i < 30; ++i) {
        Frame f = m_rest;
        if (i >= 1) f.Rect(CRectT(kRestX + 40, kRestY - 20 - 16 * i, 20, 20));
        frames.push_back(f);
    }
    EXPECT_EQ(Measure(frames), SHOT_EMPTY_SWING) << Lines();
    EXPECT_EQ(m_shot->LastFrame(), 3);  // the probes of frames 2 and 3 both saw the ball
    EXPECT_TRUE(m_out->HasLine("-> Empty Swing <-"));
    EXPECT_EQ(m_out->moves, std::vector<std::string>{"---"});
}

TEST_F(Analysis, AClubHeadOverTheBallsPlaceAfterASlowShotIsNoEmptySwing) {
    // A chip: the ball rises slowly and the head, wider than the ball and as bright, comes
    // over its place from frame 2 on, where the empty-swing probes look.
    Rest(CLUB_IRON);
    const Flight flight{.vx = 0, .vy = 14};
    const auto end = Measure(Burst(flight, 30, [](int i, Frame& f) {
        if (i >= 2) f.Rect(CRectT(kRestX - 10, kRestY + 4, 44, 14));
    }));
    EXPECT_FALSE(end) << Lines();
    EXPECT_FALSE(m_out->HasLine("-> Empty Swing <-"));
    EXPECT_GE(m_shot->BallCount(), 4);
}

TEST_F(Analysis, TheHandComesFromTheClubsSideUnlessTheSettingSaysOtherwise) {
    struct Case {
        int setting;
        bool clubLeft;
        int want;
    };
    for (const Case c :
         {Case{-1, true, 1}, Case{-1, false, 0}, Case{0, true, 0}, Case{1, false, 1}}) {
        SCOPED_TRACE(testing::Message() << c.setting << " " << c.clubLeft);
        Rest(CLUB_DRIVER);
        m_camera.m_isRightHand = c.setting;
        // The club in the band beside the ball in burst frame 1.
        const CRectT club = c.clubLeft ? CRectT(40, kRestY, 40, 30) : CRectT(250, kRestY, 40, 30);
        Measure(Burst(Flight{}, 30, [&](int i, Frame& f) {
            if (i == 1) f.Rect(club);
        }));
        EXPECT_EQ(m_shot->Hand(), c.want) << Lines();
        EXPECT_TRUE(m_out->HasLine("isRightHand : " + std::to_string(c.want)));
    }
}

TEST_F(Analysis, TheSearchWindowLosesTheGolfersHalf) {
    Rest(CLUB_DRIVER, 120);
    Measure(Burst(Flight{.x0 = 120}, 30));
    // Grown by 39 on each side (40 - 39 = 1, 240 + 78), then cut by the ball's distance from
    // the centre (160 - 120 = 40) on the right.
    EXPECT_EQ(m_shot->SearchRect().m_x, 1);
    EXPECT_EQ(m_shot->SearchRect().m_width, 318 - 40);
    Rest(CLUB_DRIVER, 200);
    Measure(Burst(Flight{.x0 = 200}, 30));
    EXPECT_EQ(m_shot->SearchRect().m_x, 1 + 40);
    EXPECT_EQ(m_shot->SearchRect().m_width, 318 - 40);
}

TEST_F(Analysis, BusySurroundingsRejectABallUnlessTheyAreTheShaft) {
    const Flight flight{.vx = 0, .vy = 16};
    auto withClub = [&](bool shaft) {
        return Burst(flight, 30, [&](int i, Frame& f) {
            if (i < 1) return;
            // Changed pixels up and to the left of the ball, where the left box looks.
            if (shaft) {
                f.Shaft(flight.X(i) - 16, flight.Y(i) - 3, 60, -1);
            } else {
                f.Rect(CRectT(flight.X(i) - 40, flight.Y(i) - 40, 8, 30));
            }
        });
    };
    Rest(CLUB_IRON);
    m_camera.m_isRightHand = 1;
    EXPECT_EQ(Measure(withClub(false)), SHOT_NONE) << Lines();
    EXPECT_EQ(m_shot->BallCount(), 0);

    Rest(CLUB_IRON);
    EXPECT_FALSE(Measure(withClub(true))) << Lines();
    EXPECT_GE(m_shot->BallCount(), 2);
    ExpectOnBall(BallOf(1).m_ballArea, flight.X(1), flight.Y(1));
}

TEST_F(Analysis, SideBoxesRejectABallWhateverElseIsSeen) {
    Rest(CLUB_IRON);
    const Flight flight;
    EXPECT_EQ(Measure(Burst(flight, 30,
                            [&](int i, Frame& f) {
                                // A bright block right beside the ball.
                                f.Rect(CRectT(flight.X(i) + 24, flight.Y(i), 16, 16));
                            })),
              SHOT_NONE);
    EXPECT_EQ(m_shot->BallCount(), 0);
}

TEST_F(Analysis, ADriversBallHasNothingBrightBelowIt) {
    const Flight flight;
    auto withHead = [&](int i, Frame& f) {
        if (i >= 1) f.Rect(CRectT(flight.X(i), flight.Y(i) + 24, 20, 18));
    };
    Rest(CLUB_DRIVER);
    EXPECT_EQ(Measure(Burst(flight, 30, withHead)), SHOT_NONE);
    Rest(CLUB_IRON);
    EXPECT_FALSE(Measure(Burst(flight, 30, withHead))) << Lines();
}

TEST_F(Analysis, ABallBelowAnEarlierOneEndsTheSearch) {
    Rest(CLUB_IRON);
    // Up, then back down by 4 rows.
    std::vector<Frame> frames;
    for (int y : {236, 220, 224, 190, 170}) frames.push_back(Frame().Ball(kRestX, y));
    Measure(frames);
    EXPECT_EQ(m_shot->LastFrame(), 2) << Lines();
    EXPECT_EQ(m_shot->MissCount(), 1000 + 1);  // and the frame itself missed
    EXPECT_TRUE(m_out->HasLine("-> Larger Than Pre Ball-Y(first ball) - captureImageIndex : 2"));
}

TEST_F(Analysis, AFirstBallOffTheRiseIsSkipped) {
    Rest(CLUB_IRON);
    // Three frames 16 rows apart, then one 40 rows on: not the same ball.
    std::vector<Frame> frames;
    for (int y : {236, 220, 204, 188, 148}) frames.push_back(Frame().Ball(kRestX, y));
    Measure(frames);
    EXPECT_TRUE(m_out->HasLine("-> First Find Ball(May Be Skip) - captureImageIndex : 4"))
        << Lines();
    EXPECT_EQ(m_shot->BallCount(), 3);
}

TEST_F(Analysis, TheMiddleBallOnTheLineReplacesAStraySecondBall) {
    Rest(CLUB_IRON);
    m_camera.m_isRightHand = 1;
    // The ball drifts right; in frame 2 a stray ball-sized spot lies further right and lower,
    // on the same side of the resting ball: taken first as the second ball, then repaired
    // when frame 3 shows the line.
    // A second ball lies at least a point height below the first and must stay above the
    // earlier frame's ball: only a ball that rises more than 20 rows a frame leaves room.
    const Flight flight{.vx = 8, .vy = 32};
    Measure(Burst(flight, 30, [&](int i, Frame& f) {
        if (i == 2) f.Ball(255, flight.Y(1) - 6);
    }));
    EXPECT_TRUE(m_out->HasLine("-> Second Find Ball - captureImageIndex : 2")) << Lines();
    EXPECT_TRUE(m_out->HasLine("-> Middle Ball Pos Adj - captureImageIndex : 2")) << Lines();
    ExpectOnBall(BallOf(2).m_ballArea, flight.X(2), flight.Y(2));
    EXPECT_FLOAT_EQ(BallOf(3).m_speed,
                    static_cast<float>(m_camera.m_imageRatio * std::hypot(32, 8) / 2));
}

TEST_F(Analysis, TheThirdSlowShotIsACameraFault) {
    m_camera.m_fpsForFrame2Frame = 300.0f;
    const AnalysisResult want[] = {SHOT_NONE, SHOT_NONE, SHOT_LOW_FPS, SHOT_NONE};
    for (AnalysisResult w : want) {
        Rest(CLUB_DRIVER);
        EXPECT_EQ(Measure(Burst(Flight{}, 30)), w);
        EXPECT_EQ(m_out->moves, std::vector<std::string>{"(fps)---"});
        EXPECT_TRUE(m_out->HasLine("-> m_fpsForFrame2Frame : 300.000000 <-"));
    }
    EXPECT_EQ(m_camera.m_lowFpsCount, 1);
    // After five reopen retries the rule is off.
    m_camera.m_reopenCount = 5;
    Rest(CLUB_DRIVER);
    EXPECT_FALSE(Measure(Burst(Flight{}, 30)));
}

TEST_F(Analysis, TheMainCameraTakesTheSideCamerasValues) {
    CSideCamera side;
    PairCameras(m_camera, side, m_sideResults);
    Rest(CLUB_DRIVER);
    std::vector<Frame> frames = Burst(Flight{}, 30);
    std::memcpy(m_camera.m_frame.get(), frames[0].pixels.data(), frames[0].pixels.size());
    frames.erase(frames.begin());
    RecordedBurst burst(frames);
    burst.onWait = [this](int wait) {
        if (wait == 3) m_sideResults->Publish({61.0f, -1.5f, CRectT(140, 120, 20, 20)});
    };
    RecordedOutput out(&burst);
    ShotAnalysis shot(m_camera, burst, out);
    ASSERT_FALSE(shot.Measure());
    m_camera.m_partnerCamera = nullptr;
    EXPECT_EQ(burst.Waits(), 3);
    EXPECT_FLOAT_EQ(shot.Measured().sideSpeed, 61.0f);
    EXPECT_FLOAT_EQ(shot.Measured().sideHAngle, -1.5f);
    EXPECT_EQ(shot.Measured().sideBallArea.m_x, 140);
    EXPECT_FALSE(m_sideResults->Peek().IsComplete());  // taken, and so emptied
    // The pair's angle for the side spin and the ball between both cameras' columns.
    EXPECT_NE(std::find_if(out.lines.begin(), out.lines.end(),
                           [](const std::string& l) {
                               return l.find("-> HAngle Adj - HAngleTemp") == 0 &&
                                      l.find("HAngleTopSide : -1.500000") != std::string::npos;
                           }),
              out.lines.end());
}

// The side camera's values are taken at the first look after they land: values that came
// while this camera searched cost no frame read, later ones the reads up to their arrival.
TEST_F(Analysis, TheMainCameraReadsFramesOnlyUntilTheSideCamerasValuesAreThere) {
    const struct {
        int publishedAtRead;  // 0: before the wait began
        int reads;
    } cases[] = {{0, 0}, {1, 1}, {4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.publishedAtRead);
        CSideCamera side;
        PairCameras(m_camera, side, m_sideResults);
        Rest(CLUB_DRIVER);
        std::vector<Frame> frames = Burst(Flight{}, 30);
        std::memcpy(m_camera.m_frame.get(), frames[0].pixels.data(), frames[0].pixels.size());
        frames.erase(frames.begin());
        RecordedBurst burst(frames);
        const auto publish = [this] {
            m_sideResults->Publish({61.0f, -1.5f, CRectT(140, 120, 20, 20)});
        };
        if (c.publishedAtRead == 0) publish();
        burst.onWait = [&](int wait) {
            if (wait == c.publishedAtRead) publish();
        };
        RecordedOutput out(&burst);
        ShotAnalysis shot(m_camera, burst, out);
        ASSERT_FALSE(shot.Measure());
        m_camera.m_partnerCamera = nullptr;
        EXPECT_EQ(burst.Waits(), c.reads);
        EXPECT_FLOAT_EQ(shot.Measured().sideSpeed, 61.0f);
        EXPECT_FALSE(m_sideResults->Peek().IsComplete());
    }
}

TEST_F(Analysis, WithoutTheSideCameraTheMainCameraWaitsHalfTheThreshold) {
    CSideCamera side;
    PairCameras(m_camera, side, m_sideResults);
    Rest(CLUB_DRIVER);
    ASSERT_FALSE(Measure(Burst(Flight{}, 30)));
    m_camera.m_partnerCamera = nullptr;
    EXPECT_EQ(m_burst->Waits(), 202);
    EXPECT_FLOAT_EQ(m_shot->Measured().sideHAngle, SHOT_NO_VALUE);
}

TEST_F(Analysis, PuttsAndThePartner) {
    CSideCamera side;
    PairCameras(m_camera, side, m_sideResults);
    // A putt that rolls 6 rows a frame and stops inside the putter's search area.
    const Flight roll{.vx = 0, .vy = 6, .y0 = kRestY - 2};
    auto putt = [&] {
        std::vector<Frame> frames;
        for (int i = 0; i < 60; ++i)
            frames.push_back(Frame().Ball(roll.X(i), roll.Y(std::min(i, 12))));
        return frames;
    };
    // A right-handed putt is the side camera's.
    Rest(CLUB_PUTTER);
    m_camera.m_isRightHand = 1;
    EXPECT_EQ(Measure(putt()), SHOT_NONE) << Lines();
    EXPECT_TRUE(
        m_out->HasLine("-> Putting - Right Hands Use Cam2 - HAngleTopSide : 1000.000000, "
                       "speedTopSide : 1000.000000 <-"));
    EXPECT_EQ(m_burst->Waits(), 0);
    // A left-handed one does not wait for it.
    Rest(CLUB_PUTTER);
    m_camera.m_isRightHand = 0;
    EXPECT_FALSE(Measure(putt())) << Lines();
    EXPECT_EQ(m_burst->Waits(), 0);
    m_camera.m_partnerCamera = nullptr;
}

TEST_F(Analysis, TheSideCameraEmptiesTheBlockAndScalesItsPositions) {
    CMainCamera main;
    main.m_whiteNum.SetDefaults(SENSOR_TOP_MAIN);
    m_camera.m_sensorType = SENSOR_TOP_SIDE;
    PairCameras(main, m_camera, m_sideResults);
    m_sideResults->Publish({50.0f, 2.0f, CRectT(10, 10, 20, 20)});
    Rest(CLUB_DRIVER);
    // Uncalibrated: every position collapses onto the zero line, so the angle no longer
    // follows the ball; one warning a shot.
    ASSERT_FALSE(Measure(Burst(Flight{.vx = 4}, 30))) << Lines();
    EXPECT_FALSE(m_sideResults->Peek().IsComplete());
    const float collapsed = m_shot->Shot().HAngle;
    EXPECT_EQ(
        std::count_if(m_out->lines.begin(), m_out->lines.end(),
                      [](const std::string& l) { return l.find("Not Calibrated") != l.npos; }),
        1);
    Rest(CLUB_DRIVER);
    ASSERT_FALSE(Measure(Burst(Flight{.vx = -6}, 30))) << Lines();
    EXPECT_FLOAT_EQ(m_shot->Shot().HAngle, collapsed);
    // Calibrated alike: the own angle.
    main.m_leftImageWidthFromTeePosition = m_camera.m_leftImageWidthFromTeePosition = 100;
    main.m_rightImageWidthFromTeePosition = m_camera.m_rightImageWidthFromTeePosition = 100;
    Rest(CLUB_DRIVER);
    ASSERT_FALSE(Measure(Burst(Flight{.vx = 4}, 30)));
    EXPECT_GT(m_shot->Shot().HAngle, 5.0f);
    EXPECT_FALSE(m_out->HasLine("Not Calibrated"));
    m_camera.m_partnerCamera = nullptr;
    m_camera.m_sensorType = SENSOR_TOP_MAIN;
}

TEST_F(Analysis, TheClubPathGivesTheSideSpin) {
    Rest(CLUB_DRIVER);
    m_camera.m_isRightHand = 1;
    // Before the trigger the club head comes from the right, low (in the newest frame before
    // it); after impact it is up and to the left of where it was.
    Frame newest = m_rest;
    newest.Rect(CRectT(kRestX + 60, kRestY + 20, 14, 18));
    std::memcpy(m_camera.m_prevFrames[3].get(), newest.pixels.data(), newest.pixels.size());
    // In burst frame 2 (the side-spin frame) the head is up and left of there, still below
    // the resting ball's top, and right of the flying ball's cleared boxes.
    const Flight flight;
    const CRectT after(kRestX + 40, kRestY - 14, 14, 18);
    ASSERT_FALSE(Measure(Burst(flight, 30, [&](int i, Frame& f) {
        if (i == 2) f.Rect(after);
    }))) << Lines();
    const ClubPathPoints& path = m_shot->Measured().clubPath;
    EXPECT_TRUE(path.Complete()) << Lines();
    // The first head box from the right holds 9 of its 12 columns of the head.
    EXPECT_EQ(path.startX, kRestX + 60 + 14 - 9);
    EXPECT_EQ(path.endX, after.m_x + after.m_width - 9);
    EXPECT_LT(path.endY, path.startY);
    // The head moved 20 columns to the left while the ball flew left: out to in. The ball lies
    // right of where the head's line crosses its row, so a fade, whose spin is the speed's 7 %
    // times the 20 columns times 120, a tenth of it: 16.8 times the speed.
    EXPECT_EQ(path.startX - path.endX, 20);
    EXPECT_LT(m_shot->Shot().HAngle, 0.0f);
    EXPECT_EQ(m_shot->Shot().clubPath, CLUB_PATH_OUT_IN_FADE);
    EXPECT_TRUE(m_out->HasLine("-> Side Spin(Out->In => Fade) <-")) << Lines();
    EXPECT_NEAR(m_shot->Shot().sideSpin, 16.8f * m_shot->Shot().speed, 0.01f);
    EXPECT_GT(m_shot->Shot().speed, 10.0f);
    EXPECT_TRUE(m_out->HasLine("-> side spin - startX : "));
}

TEST_F(Analysis, ABunkerShotHasNoClubPath) {
    Rest(CLUB_BUNKER);
    ASSERT_FALSE(Measure(Burst(Flight{}, 42))) << Lines();
    EXPECT_FALSE(m_shot->Measured().clubPath.Complete());
    EXPECT_TRUE(m_out->HasLine("-> Side Spin Adj(Slice/Hook) <-"));
    EXPECT_TRUE(m_out->HasLine("startX : -1, startY : -1, endX : -1, endY : -1"));
}

}  // namespace
