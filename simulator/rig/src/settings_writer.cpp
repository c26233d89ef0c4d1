/*
 * Derives each camera's sensor settings from the rig geometry and writes them, together with a
 * table of speed bands, as profile files. SettingsFor projects layout points through the camera
 * into coordinates relative to the region's origin, which follows from the camera position it
 * computes first. SettingsBatch and SpeedBandsBatch map those values onto section and key pairs.
 * WriteSettings creates the directory, then commits the main camera's file, the side camera's file
 * and the band file in that order.
 */
#include "simulator/rig/settings_writer.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "bay_corrections.h"
#include "simulator/rig/palette.h"
#include "simulator/rig/sensor_view.h"

namespace simulator::rig {

namespace {

// Where the sensor's calibration marks lie: on the tee's row, this far either side.
constexpr double kCalibrationMark = 0.2;

// The sensor's frame time in its speed formula, and its putter factors: half the image scale
// (a putt's burst keeps every second frame, so that cancels), divided by 2.24, then 70 % added.
constexpr double kSensorFrameSeconds = 0.002;
// Its value is about 0.759; speedPutting divides by it.
constexpr double kPuttScale = 1.7 / 2.24;

}  // namespace

// Only the measured fields are computed here. The bay corrections are copied from the bay
// constants, and any field not assigned keeps the value CameraSettings gives it.
CameraSettings SettingsFor(const RigGeometry& geometry, CameraRole role) {
    CameraSettings s;
    const PinholeCamera camera = geometry.Camera(role);
    const Layout& layout = geometry.layout;

    s.exposure = static_cast<int>(kNominalExposureUs);
    s.gain = kNominalGain;
    s.gamma = 50;

    // The region's base start is the sensor's centre window moved by the camera position; the
    // camera moves it in steps of 4 columns and 2 rows, so the position keeps to those.
    const Pixel tee = camera.Project(geometry.Pose(role).aim).value_or(Pixel{972, 612});
    // The camera position is the tee's pixel offset from the sensor centre, nudged by 2 columns
    // and 1 row before flooring to the steps of 4 and 2. When the aim point does not project, a
    // fixed pixel is used in its place.
    s.cameraX = FloorToStep(static_cast<int>(std::floor(tee.x - kSensorWidth / 2.0 + 2)), 4);
    s.cameraY = FloorToStep(static_cast<int>(std::floor(tee.y - kSensorHeight / 2.0 + 1)), 2);
    const double originX = kBaseRoiX + s.cameraX;
    const double originY = kBaseRoiY + s.cameraY;
    // Maps a world point into region coordinates. A point that does not project lands about a
    // million pixels off, so it is clamped away for the lower points and widens any area box it
    // joins.
    auto roi = [&](Vec3 p) {
        Pixel px = camera.Project(p).value_or(Pixel{-1e6, -1e6});
        return Pixel{px.x - originX, px.y - originY};
    };

    // The sensor's own grid of upper points (it lays them out again at every open).
    const int c = (kRoiSize / 2) / 2 - 5;
    // Integer division throughout: the three rows split nine tenths of the region, and the two
    // columns lie half a region apart starting at c.
    const int step = ((kRoiSize * 9) / 10) / 3;
    const int d = step / 3 - 20;
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 3; ++row)
            s.upperPoints[3 * column + row] = {c + column * (kRoiSize / 2), d + row * step,
                                               kPointSize, kPointSize};
    // Each of the first four lights gets a point box centred on the light's projected centre on
    // the ground. The box is clamped to start at least one pixel in from the left and top and to
    // end inside the region.
    for (int i = 0; i < 4; ++i) {
        Vec2 centre = layout.lights[i].Centre();
        Pixel p = roi({centre.x, centre.y, 0});
        int x = static_cast<int>(std::lround(p.x)) - kPointSize / 2;
        int y = static_cast<int>(std::lround(p.y)) - kPointSize / 2;
        s.lowerPoints[i] = {std::clamp(x, 1, kRoiSize - kPointSize),
                            std::clamp(y, 1, kRoiSize - kPointSize), kPointSize, kPointSize};
    }

    // This order must match the section names in SettingsBatch, because both index s.areas by
    // position.
    constexpr ClubType kFileOrder[5] = {ClubType::Driver, ClubType::Iron, ClubType::Rough,
                                        ClubType::Bunker, ClubType::Putter};
    for (int i = 0; i < 5; ++i) {
        const ClubType club = kFileOrder[i];
        const Rect& r = layout.Area(club).rect;
        const double z = layout.RestHeight(club);
        // The area is the bounding box of the four projected corners at the ball's rest height for
        // that club. Flooring the low side and ceiling the high side makes it cover every partly
        // touched pixel.
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (Vec2 corner :
             {Vec2{r.x0, r.y0}, Vec2{r.x1, r.y0}, Vec2{r.x0, r.y1}, Vec2{r.x1, r.y1}}) {
            Pixel p = roi({corner.x, corner.y, z});
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        int ix = static_cast<int>(std::floor(x0));
        int iy = static_cast<int>(std::floor(y0));
        s.areas[i] = {ix, iy, static_cast<int>(std::ceil(x1)) - ix,
                      static_cast<int>(std::ceil(y1)) - iy};
    }

    s.meter = 42;
    // What the sensor's calibration finds: the target line's slope in the image, and how far
    // the two marks lie from the zero line at the region's centre column.
    const double ballHeight = kBallRadius;
    // Both marks sit on the target line (x = 0), 0.2 m ahead of and behind the tee, at the height
    // of the ball's centre.
    Pixel ahead = roi({0, kCalibrationMark, ballHeight});
    Pixel behind = roi({0, -kCalibrationMark, ballHeight});
    double dx = behind.x - ahead.x;
    double dy = behind.y - ahead.y;
    // The tilt of the line between the marks from the image's vertical, converted with kDegrees
    // and negated. A line with no sideways run gives 0, which also avoids 0/0 when both marks
    // project to the same pixel.
    s.zeroAngle = dx == 0 ? 0.0 : -std::atan(dx / dy) / kDegrees;
    // kRoiSize / 2 is integer division, so an odd size puts the zero column half a pixel left of
    // the true middle.
    const double zero = kRoiSize / 2;
    // The marks 0.2 m to either side of the tee, measured in pixels from the zero column.
    s.leftWidth = zero - roi({-kCalibrationMark, 0, ballHeight}).x;
    s.rightWidth = roi({kCalibrationMark, 0, ballHeight}).x - zero;

    s.shotAngleAdj = 1.5;
    s.angleAdj = bay::kHAngleAdj;
    s.vAngleDriverMulti = bay::kVAngleDriverMulti;
    s.vAngleDriverPlus = bay::kVAngleDriverPlus;
    s.vAngleIronMulti = bay::kVAngleIronMulti;
    s.vAngleIronPlus = bay::kVAngleIronPlus;
    // Percentage by which the sensor's assumed 2 ms frame differs from the simulated period; it
    // comes to 0 when the period is exactly 2 ms.
    s.speed = (kSensorFrameSeconds / kFramePeriodSeconds - 1) * 100;
    // With a 2 ms period this is (1 / 0.759 - 1) x 100, about 31.8.
    s.speedPutting = (1 / (kPuttScale * kFramePeriodSeconds / kSensorFrameSeconds) - 1) * 100;
    s.speedDriver = bay::kSpeedDriver;
    s.speedIron = bay::kSpeedIron;
    s.speedRough = bay::kSpeedRough;
    s.speedBunker = bay::kSpeedBunker;
    s.speedBelow10 = bay::kSpeedBelow10;
    s.speedBelow20 = bay::kSpeedBelow20;
    s.steepSlowVAngle = bay::kSteepSlowVAngle;
    return s;
}

// Nothing reaches disk until the returned batch is committed. Both flip keys are always written as
// 0.
platform::profile::Batch SettingsBatch(const CameraSettings& s) {
    platform::profile::Batch b;
    b.SetInt("setting", "exposure", s.exposure);
    b.SetInt("setting", "gain", s.gain);
    b.SetInt("setting", "gamma", s.gamma);
    b.SetInt("setting", "vflip", 0);
    b.SetInt("setting", "hflip", 0);
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 3; ++row) {
            const RoiRect& p = s.upperPoints[3 * column + row];
            // The upper points use two-digit keys such as "x12" for column 1, row 2. The lower
            // points below use single digits "x0".."x3" in the same section, so the two sets do
            // not collide.
            std::string k = std::to_string(column) + std::to_string(row);
            b.SetInt("zigArea", "x" + k, p.x);
            b.SetInt("zigArea", "y" + k, p.y);
        }
    for (int i = 0; i < 4; ++i) {
        b.SetInt("zigArea", "x" + std::to_string(i), s.lowerPoints[i].x);
        b.SetInt("zigArea", "y" + std::to_string(i), s.lowerPoints[i].y);
    }
    // Same order as kFileOrder in SettingsFor.
    const char* sections[5] = {"driverArea", "ironArea", "ironArea_Rough", "ironArea_Bunker",
                               "putterArea"};
    for (int i = 0; i < 5; ++i) {
        b.SetInt(sections[i], "x", s.areas[i].x);
        b.SetInt(sections[i], "y", s.areas[i].y);
        b.SetInt(sections[i], "width", s.areas[i].width);
        b.SetInt(sections[i], "height", s.areas[i].height);
    }
    b.SetInt("cameraPosition", "x", s.cameraX);
    b.SetInt("cameraPosition", "y", s.cameraY);
    b.SetInt("meterForImageRatio", "meter", s.meter);
    b.SetDouble("zeroAngle", "zeroAngle", s.zeroAngle);
    b.SetDouble("zeroAngle", "leftImageWidthFromTeePosition", s.leftWidth);
    b.SetDouble("zeroAngle", "rightImageWidthFromTeePosition", s.rightWidth);
    b.SetDouble("HAngleAdj", "shotAngleAdj", s.shotAngleAdj);
    b.SetDouble("HAngleAdj", "angleAdj", s.angleAdj);
    b.SetDouble("HAngleAdj", "angleAdjForPutter", s.angleAdjForPutter);
    b.SetDouble("VAngleAdj", "driver", s.vAngleDriverMulti);
    b.SetDouble("VAngleAdj", "iron", s.vAngleIronMulti);
    b.SetDouble("VAngleAdj", "angleDriverAdj", s.vAngleDriverPlus);
    b.SetDouble("VAngleAdj", "angleIronAdj", s.vAngleIronPlus);
    b.SetDouble("SpeedAdj", "speed", s.speed);
    b.SetDouble("SpeedAdj", "speedPutting", s.speedPutting);
    b.SetDouble("SpeedAdj", "speedDriver", s.speedDriver);
    b.SetDouble("SpeedAdj", "speedIron", s.speedIron);
    b.SetDouble("SpeedAdj", "speedRough", s.speedRough);
    b.SetDouble("SpeedAdj", "speedBunker", s.speedBunker);
    b.SetDouble("SpeedAdj", "speedBelow10", s.speedBelow10);
    b.SetDouble("SpeedAdj", "speedBelow20", s.speedBelow20);
    b.SetDouble("SpeedAdj", "steepSlowVAngle", s.steepSlowVAngle);
    b.SetDouble("SideSpinAdj", "spin", s.sideSpinMulti);
    b.SetDouble("SideSpinAdj", "spin_slice", s.sideSpinSliceMulti);
    b.SetInt("SideSpinAdj", "secondImgIndexForSideSpin", s.secondImgIndexForSideSpin);
    b.SetDouble("SideSpinAdj", "spin_plus", s.sideSpinPlus);
    b.SetDouble("BackSpinAdj", "spin", s.backSpinMulti);
    b.SetInt("SensorSetting", "isRightHand", s.isRightHand);
    b.SetInt("SensorSetting", "autoGain", s.autoGain);
    b.SetInt("SensorSetting", "driverReady", s.driverReady);
    return b;
}

VAngleSpeedBands BaySpeedBands() {
    return bay::kSpeedByVAngle;
}

// Band i is keyed by its lower bound in steps of 5: i = 0 gives "1~", i = 1 gives "6~" and i = 2
// gives "11~". Even indices are written before odd ones.
platform::profile::Batch SpeedBandsBatch(const VAngleSpeedBands& bands) {
    platform::profile::Batch b;
    // Every second band first, as the dialog's left column, then the right one.
    for (int first : {0, 1})
        for (std::size_t i = first; i < bands.size(); i += 2)
            b.SetInt("vangle", std::to_string(5 * i + 1) + "~", bands[i]);
    return b;
}

// Returns an empty string on success, otherwise the first error met. Files after a failed one are
// not written.
std::string WriteSettings(const std::filesystem::path& directory, const RigGeometry& geometry) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return "cannot make " + directory.string() + ": " + error.message();
    for (CameraRole role : {CameraRole::Main, CameraRole::Side}) {
        auto file = directory / (role == CameraRole::Main ? kMainSettingsFile : kSideSettingsFile);
        if (!SettingsBatch(SettingsFor(geometry, role)).Commit(file))
            return "cannot write " + file.string();
    }
    const auto bands = directory / kVAngleSpeedFile;
    if (!SpeedBandsBatch(BaySpeedBands()).Commit(bands)) return "cannot write " + bands.string();
    return {};
}

}  // namespace simulator::rig
