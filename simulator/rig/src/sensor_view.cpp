/*
 * Checks, for each shot on a timeline, whether each camera will see the flying ball inside its
 * follow region for enough frames, and turns any shortfall into a warning text. BallRectOf turns a
 * projected centre and diameter into a square pixel box. FollowRegion places a square region
 * around the resting ball's box. FewestFramesInRegion replays the ball's flight through that
 * region at several sub-frame timings and keeps the worst count. ViewWarnings runs this for both
 * cameras on every shot that is neither an empty swing nor a putt.
 */
#include "simulator/rig/sensor_view.h"

#include <algorithm>
#include <cmath>

namespace simulator::rig {

namespace {

// How many frames one timing is checked for, and so the largest count FewestFramesInRegion can
// return.
constexpr int kBurstFrames = 30;

}  // namespace

// The corner is floored and the size rounded, so centre 100.3 with diameter 10 gives x =
// floor(95.3) = 95 and a 10 x 10 box.
SensorWindow BallRectOf(Pixel centre, double diameter) {
    int x = static_cast<int>(std::floor(centre.x - diameter / 2));
    int y = static_cast<int>(std::floor(centre.y - diameter / 2));
    int size = static_cast<int>(std::lround(diameter));
    return {x, y, size, size};
}

// The region's bottom edge lies `above` pixels below the ball's top, since y + kRoiSize = ball.y +
// above before snapping. It is centred across the ball, snapped down to 4 columns and 2 rows, and
// only then clamped so it stays on the sensor.
SensorWindow FollowRegion(const SensorWindow& ball, ClubType club) {
    const int above = club == ClubType::Bunker ? 30 : 80;
    int x = FloorToStep(ball.x - kRoiSize / 2, 4);
    int y = FloorToStep(ball.y - (kRoiSize - above), 2);
    x = std::clamp(x, 0, kSensorWidth - kRoiSize);
    y = std::clamp(y, 0, kSensorHeight - kRoiSize);
    return {x, y, kRoiSize, kRoiSize};
}

SensorWindow TriggerWindow(const SensorWindow& ball) {
    return {ball.x + ball.width / 2 - 30, ball.y - 44, 60, 40};
}

// Returns 0 when the resting ball does not project. Otherwise the result lies between 0 and
// kBurstFrames.
int FewestFramesInRegion(const Shot& shot, const PinholeCamera& camera) {
    auto rest = camera.Project(shot.rest);
    if (!rest) return 0;
    const double restDiameter = 2 * kBallRadius * camera.FocalPixels() / camera.Depth(shot.rest);
    const SensorWindow region = FollowRegion(BallRectOf(*rest, restDiameter), shot.club);
    int fewest = kBurstFrames;
    for (int phase = 0; phase < 20; ++phase) {
        int frames = 0;
        for (int k = 0; k < kBurstFrames; ++k) {
            // Each timing shifts every frame by phase/20 of a period, so phase 5 and k = 2 samples
            // the flight 2.25 periods after launch.
            double since = (k + phase / 20.0) * kFramePeriodSeconds;
            Vec3 p = BallFlight(shot, since);
            auto centre = camera.Project(p);
            if (!centre) break;
            double diameter = 2 * kBallRadius * camera.FocalPixels() / camera.Depth(p);
            SensorWindow b = BallRectOf(*centre, diameter);
            int x = b.x - region.x;
            int y = b.y - region.y;
            // The sensor drops a ball that comes within half a search unit of the region's top
            // or sides.
            bool inside = y >= kPointSize / 2 && x >= kPointSize / 2 &&
                          x <= kRoiSize - kPointSize / 2 && y + b.height <= kRoiSize;
            // Counting stops at the first frame that misses, so only the unbroken run from launch
            // counts, even if the ball returns to the region later.
            if (!inside) break;
            ++frames;
        }
        // Taking the minimum over all 20 timings gives the worst-case camera phase against the
        // strike.
        fewest = std::min(fewest, frames);
    }
    return fewest;
}

std::vector<std::string> ViewWarnings(const Timeline& timeline, const RigGeometry& geometry) {
    std::vector<std::string> warnings;
    for (const Shot& s : timeline.Shots()) {
        if (s.emptySwing || s.club == ClubType::Putter) continue;
        for (CameraRole role : {CameraRole::Main, CameraRole::Side}) {
            const int frames = FewestFramesInRegion(s, geometry.Camera(role));
            // Two frames is the threshold the message states; putts and empty swings were already
            // skipped above.
            if (frames < 2)
                warnings.push_back("shot " + std::to_string(s.number) + ": the " +
                                   (role == CameraRole::Main ? "main" : "side") +
                                   " camera may see the ball in only " + std::to_string(frames) +
                                   " frame(s) of its region; the sensor needs two");
        }
    }
    return warnings;
}

}  // namespace simulator::rig
