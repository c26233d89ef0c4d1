#pragma once
// Small synthetic tee scenes for the tracking tests: a dark mat with bright spots (balls, a
// club head, check-point patches) placed in sensor coordinates and rendered into a camera's
// current frame at the region start the camera last programmed. A region move therefore
// shifts the picture as it does on a real camera.
//
// Tests drive a camera object directly: PrepareWithoutLoop gives it the buffers and the
// parameters of its role without a capture thread, so every frame step runs on the test's
// thread, one call at a time.
#include <algorithm>
#include <cstring>
#include <vector>

#include "camera/main_camera.h"
#include "fake_camera_library.h"
#include "tracking/tracking_steps.h"

namespace synthetic_tee {

inline constexpr unsigned char kMat = 30;
inline constexpr unsigned char kBall = 230;
inline constexpr int kBallSize = 20;

struct Point {
    int x = 0;
    int y = 0;
};

// A square, or a disc in that square, of one grey level. x, y: sensor coordinates of the
// top-left corner.
struct Spot {
    int x = 0;
    int y = 0;
    int width = kBallSize;
    int height = kBallSize;
    unsigned char level = kBall;
    bool round = true;

    bool Covers(int sx, int sy) const {
        if (sx < x || sy < y || sx >= x + width || sy >= y + height) return false;
        if (!round) return true;
        // Centres doubled, so that even sizes have their centre between two pixels.
        const long dx = 2L * (sx - x) + 1 - width;
        const long dy = 2L * (sy - y) + 1 - height;
        return dx * dx + dy * dy <= long{width} * width;
    }
};

// The region start a camera programmed last, or its base start before any move.
inline Point RegionStart(const CMainCamera& camera) {
    const auto moves = fake_camera::Library::Get().Calls("SetStartPos");
    for (auto move = moves.rbegin(); move != moves.rend(); ++move)
        if (move->index == camera.m_cameraIndex) return {move->values[0], move->values[1]};
    return {camera.m_whiteNum.m_roiX + camera.m_cameraPosition.x,
            camera.m_whiteNum.m_roiY + camera.m_cameraPosition.y};
}

// Sensor coordinates of a point of the base region (before any move).
inline Point AtBase(const CMainCamera& camera, int x, int y) {
    return {camera.m_whiteNum.m_roiX + camera.m_cameraPosition.x + x,
            camera.m_whiteNum.m_roiY + camera.m_cameraPosition.y + y};
}

// Sensor coordinates of a point of the region where it is now.
inline Point InRegion(const CMainCamera& camera, int x, int y) {
    const Point start = RegionStart(camera);
    return {start.x + x, start.y + y};
}

inline Spot BallAt(Point at) {
    return Spot{at.x, at.y};
}
inline Spot PatchAt(Point at, int width, int height, unsigned char level) {
    return Spot{at.x, at.y, width, height, level, false};
}

struct Scene {
    unsigned char mat = kMat;
    std::vector<Spot> spots;

    // Into `frame` (W x H), seen from the region start.
    void Render(unsigned char* frame, int width, int height, Point start) const {
        std::memset(frame, mat, static_cast<std::size_t>(width) * height);
        for (const Spot& spot : spots) {
            const int x0 = std::max(spot.x - start.x, 0);
            const int y0 = std::max(spot.y - start.y, 0);
            const int x1 = std::min(spot.x + spot.width - start.x, width);
            const int y1 = std::min(spot.y + spot.height - start.y, height);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if (spot.Covers(start.x + x, start.y + y))
                        frame[static_cast<std::size_t>(y) * width + x] = spot.level;
        }
    }
    // Into the camera's current frame, where its region is now.
    void RenderInto(CMainCamera& camera) const {
        Render(camera.m_frame.get(), camera.m_whiteNum.m_roiWidth, camera.m_whiteNum.m_roiHeight,
               RegionStart(camera));
    }
};

// The steps of the cameras these scenes are for: the tracking, whose trigger finds no shot
// unless the camera's analysis override answers.
inline TrackingSteps& Tracking() {
    static TrackingSteps steps;
    return steps;
}

// A tracking camera object with the buffers and parameters of its role and no capture loop:
// its open finds no camera. It then counts as capturing at `index`, so that its region moves
// reach the stand-in library, which records them.
template <typename Camera>
void PrepareWithoutLoop(Camera& camera, const char* workDir, int sensorType, int index) {
    camera.m_steps = &Tracking();
    camera.Open(workDir, sensorType);
    camera.m_cameraIndex = index;
    camera.m_isCapturing = 1;
}

// The club area as set up, as the main window's mouse draws it.
inline void SetArea(CMainCamera& camera, int club, const CRectT& area) {
    camera.SetClubAreaOrigin(club, area.m_x, area.m_y);
    camera.SetClubAreaSize(club, area.m_width, area.m_height);
}

// Renders the scene and runs one frame step; its result.
inline int Step(CMainCamera& camera, const Scene& scene) {
    scene.RenderInto(camera);
    camera.PublishFrame();
    return camera.ProcessFrame();
}

}  // namespace synthetic_tee
