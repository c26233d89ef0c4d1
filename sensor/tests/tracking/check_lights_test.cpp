// The check points: their layout, their measurement in check-light mode, and the two helpers
// of the mouse editing, which read the published frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "synthetic_tee.h"

namespace {

using namespace synthetic_tee;

class CheckLights : public camera_test::CameraFixture {
  protected:
    CheckLights() { PrepareWithoutLoop(m_camera, WorkDir().c_str(), SENSOR_TOP_MAIN, 0); }

    // The frame the capture thread read last, published as it publishes it.
    void Publish(const Scene& scene) {
        scene.RenderInto(m_camera);
        m_camera.PublishFrame();
    }
    // A bright object, in region coordinates, on a dark mat.
    static Scene Object(int x, int y, int width, int height) {
        Scene scene;
        scene.spots = {Spot{812 + x, 452 + y, width, height, 200, false}};
        return scene;
    }
    // Exactly `count` bright pixels in the point at (x, y), filled row by row.
    void LightPoint(int x, int y, int count) {
        for (int i = 0; i < count; ++i) m_camera.m_frame[(y + i / 22) * 320 + x + i % 22] = 200;
    }

    fake_camera::ScopedCameras m_cameras{{}};
    CMainCamera m_camera;
};

TEST_F(CheckLights, TheUpperPointsLieOnAGridOfTwoColumnsAndThreeRows) {
    struct Case {
        int sensorType;
        int x0, x1, y0, y1, y2;
    };
    for (const Case c : {Case{SENSOR_TOP_MAIN, 75, 235, 12, 108, 204},
                         Case{SENSOR_CHECK_VIEW, 115, 355, 28, 172, 316}}) {
        SCOPED_TRACE(c.sensorType);
        CMainCamera camera;
        PrepareWithoutLoop(camera, WorkDir().c_str(), c.sensorType, 0);
        const int xs[2] = {c.x0, c.x1};
        const int ys[3] = {c.y0, c.y1, c.y2};
        for (int column = 0; column < 2; ++column) {
            for (int row = 0; row < 3; ++row) {
                SCOPED_TRACE(testing::Message() << "column " << column << ", row " << row);
                const CRectT& point = camera.m_checkPoints.upperRects[3 * column + row];
                EXPECT_EQ(point.m_x, xs[column]);
                EXPECT_EQ(point.m_y, ys[row]);
                EXPECT_EQ(point.m_width, 22);
                EXPECT_EQ(point.m_height, 22);
            }
        }
    }
}

TEST_F(CheckLights, AResetLetsEveryPointGoAndTakesTheUpperOnesOutOfTheDisplay) {
    m_camera.m_checkPoints.upperRects[2].Set(1, 2, 22, 22);
    m_camera.m_checkPoints.upperRects[2].m_state = 2;
    m_camera.m_checkPoints.lowerRects[3].Set(40, 50, 22, 22);
    m_camera.m_checkPoints.lowerRects[3].m_state = 2;
    m_camera.m_checkPoints.upperLights[2].m_enabled = 1;
    m_camera.ResetCheckLights();
    EXPECT_EQ(m_camera.m_checkPoints.upperRects[2].m_x, 75);
    EXPECT_EQ(m_camera.m_checkPoints.upperRects[2].m_y, 204);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_camera.m_checkPoints.upperRects[i].m_state, 1);
        EXPECT_EQ(m_camera.m_checkPoints.upperLights[i].m_enabled, 0);
    }
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_camera.m_checkPoints.lowerRects[i].m_state, 1);
        EXPECT_EQ(m_camera.m_checkPoints.lowerLights[i].m_enabled, 1);
    }
    EXPECT_EQ(m_camera.m_checkPoints.lowerRects[3].m_x, 40);  // placed by the operator, kept
}

TEST_F(CheckLights, APointIsLitAboveFiftyEightPercentOfItsPixels) {
    m_camera.m_checkPoints.lowerRects[0].Set(20, 200, 22, 22);
    m_camera.m_checkPoints.lowerRects[1].Set(60, 200, 22, 22);
    m_camera.m_checkPoints.lowerRects[2].Set(100, 200, 22, 22);
    m_camera.m_checkPoints.lowerRects[3].Set(309, 309, 22, 22);  // 11 x 11 of it inside the image
    std::memset(m_camera.m_frame.get(), kMat, 320 * 320);
    LightPoint(20, 200, 280);
    LightPoint(60, 200, 281);
    LightPoint(100, 200, 484);
    for (int y = 309; y < 320; ++y) std::memset(&m_camera.m_frame[y * 320 + 309], 200, 11);
    m_camera.m_checkLightMode = 1;
    m_camera.ProcessFrame();
    struct Want {
        int percent;
        int lit;
    };
    const Want want[4] = {{57, 0}, {58, 1}, {100, 1}, {25, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_camera.m_checkPoints.lowerLights[i].m_percent, want[i].percent);
        EXPECT_EQ(m_camera.m_checkPoints.lowerLights[i].m_isLit, want[i].lit);
    }
    EXPECT_EQ(m_camera.m_checkPoints.upperLights[0].m_percent, 0);
    EXPECT_EQ(m_camera.m_checkPoints.upperLights[0].m_isLit, 0);
}

TEST_F(CheckLights, TheClickSearchTakesTheBrightestSpotOfThePublishedFrame) {
    // Wider than a point: five windows tie at 484, the last one wins.
    Publish(Object(100, 100, 26, 22));
    m_camera.ShiftHistory();  // the next read under way
    std::memset(m_camera.m_frame.get(), 0, 320 * 320);
    CRectT result(1, 2, 3, 4);
    result.m_state = 2;
    m_camera.FindBallRect(CRectT(95, 95, 22, 22), result);
    EXPECT_EQ(result.m_x, 104);
    EXPECT_EQ(result.m_y, 100);
    EXPECT_EQ(result.m_width, 22);
    EXPECT_EQ(result.m_height, 22);
    EXPECT_EQ(result.m_state, 2);

    // A spot at the border is found clamped.
    Publish(Object(305, 0, 15, 22));
    m_camera.FindBallRect(CRectT(300, 0, 22, 22), result);
    EXPECT_EQ(result.m_x, 305);
    EXPECT_EQ(result.m_width, 15);

    // Nothing bright enough around the click: the result stays.
    Publish(Scene{});
    const CRectT before = result;
    m_camera.FindBallRect(CRectT(100, 100, 22, 22), result);
    EXPECT_EQ(result.m_x, before.m_x);
    EXPECT_EQ(result.m_y, before.m_y);
    EXPECT_EQ(result.m_width, before.m_width);
}

TEST_F(CheckLights, TheLastPickedPointIsPutDownOnTheBrightSpotNearestTheClick) {
    for (CRectT& point : m_camera.m_checkPoints.upperRects) point.m_state = 1;
    for (CRectT& point : m_camera.m_checkPoints.lowerRects) point.m_state = 1;
    // Two points under one click are both picked; the later in the scan is the one moved.
    m_camera.m_checkPoints.upperRects[5].Set(40, 250, 22, 22);
    m_camera.m_checkPoints.lowerRects[0].Set(50, 250, 22, 22);
    m_camera.EditCheckPointsAt(55, 260, false);
    EXPECT_EQ(m_camera.m_checkPoints.upperRects[5].m_state, 2);
    EXPECT_EQ(m_camera.m_checkPoints.lowerRects[0].m_state, 2);

    Publish(Object(100, 100, 22, 22));
    m_camera.EditCheckPointsAt(105, 108, false);
    const CRectT& moved = m_camera.m_checkPoints.lowerRects[0];
    EXPECT_EQ(moved.m_x, 100);
    EXPECT_EQ(moved.m_y, 100);
    EXPECT_EQ(moved.m_state, 1);
    EXPECT_EQ(m_camera.m_checkPoints.upperRects[5].m_x, 40);
    EXPECT_EQ(m_camera.m_checkPoints.upperRects[5].m_state, 2)
        << "still picked, for the next click";

    m_camera.ReleaseCheckPoints();
    EXPECT_EQ(m_camera.m_checkPoints.upperRects[5].m_state, 1);
}

// The click helpers run on whatever thread the window calls them from, while an open may
// write the detection parameters they use (the thread sanitizer watches this one).
TEST_F(CheckLights, TheClickHelpersMayRunWhileTheCameraOpensAgain) {
    Publish(Object(100, 100, 30, 30));
    std::atomic<bool> opening{true};
    std::thread window([&] {
        CRectT found;
        while (opening) {
            m_camera.FindBallRect(CRectT(95, 95, 40, 40), found);
            m_camera.FitAreaRect(&m_camera.m_checkPoints.upperRects[3]);
        }
    });
    for (int open = 0; open < 20; ++open) m_camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN);
    opening = false;
    window.join();
    CRectT found;
    m_camera.FindBallRect(CRectT(95, 95, 40, 40), found);
    EXPECT_EQ(found.m_width, 22);
}

TEST_F(CheckLights, TheFourMarkerPointsSnapToTheEdgesOfTheObjectTheyLieOn) {
    // An object over x 100..199 and y 100..179: the probes find the edges at up 97, left 98,
    // right 200 and down 179.
    Publish(Object(100, 100, 100, 80));
    struct Case {
        const char* name;
        CRectT* point;
        int wantX, wantY;
    };
    const Case cases[] = {
        {"top edge", &m_camera.m_checkPoints.upperRects[3], 139, 88},
        {"left edge", &m_camera.m_checkPoints.upperRects[0], 88, 129},
        {"bottom edge", &m_camera.m_checkPoints.lowerRects[1], 139, 166},
        {"right edge", &m_camera.m_checkPoints.lowerRects[0], 188, 129},
        {"upper point 1, not a marker: left alone", &m_camera.m_checkPoints.upperRects[1], 140,
         120},
        {"lower point 2, not a marker: left alone", &m_camera.m_checkPoints.lowerRects[2], 140,
         120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.point->Set(140, 120, 22, 22);
        m_camera.FitAreaRect(c.point);
        EXPECT_EQ(c.point->m_x, c.wantX);
        EXPECT_EQ(c.point->m_y, c.wantY);
        EXPECT_EQ(c.point->m_width, 22);
    }
    // A copy of a marker point is not one of this camera's points.
    CRectT copy(140, 120, 22, 22);
    m_camera.FitAreaRect(&copy);
    EXPECT_EQ(copy.m_x, 140);
}

TEST_F(CheckLights, AMarkerWhoseObjectReachesTheBorderFindsNoEdgeThereAndStays) {
    struct Case {
        const char* name;
        Scene object;
        CRectT* point;
    };
    // Right and down scans end at the border; up and left ones at coordinate 1, alike.
    const Case cases[] = {
        {"to the right border", Object(100, 100, 220, 80), &m_camera.m_checkPoints.upperRects[3]},
        {"to the bottom", Object(100, 100, 100, 220), &m_camera.m_checkPoints.lowerRects[1]},
        {"to the top", Object(100, 0, 100, 180), &m_camera.m_checkPoints.upperRects[3]},
        {"to the left", Object(0, 100, 200, 80), &m_camera.m_checkPoints.upperRects[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Publish(c.object);
        c.point->Set(140, 120, 22, 22);
        m_camera.FitAreaRect(c.point);
        EXPECT_EQ(c.point->m_x, 140);
        EXPECT_EQ(c.point->m_y, 120);
    }
}

}  // namespace
