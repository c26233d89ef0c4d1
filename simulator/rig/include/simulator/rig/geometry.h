#pragma once
// The rig's physical set-up: the hitting area on the mat and the two cameras above it.
//
// World coordinates, in metres: X across the target line (positive to the right as the golfer
// looks at the target), Y along it towards the target, Z up from the mat surface; the origin
// lies on the mat below the driver's tee. On the sensor image the target is up (smaller rows)
// and +X is to the right.
//
// Both cameras are pinholes at 3 m from the tee, aimed at it, so that the tee shows at the
// sensor's centre and the sensor's base region (its 320 x 320 window before it follows a ball)
// is centred on the tee. At the tee the scale is 2.07 mm per pixel, the scale the sensor's
// formulas assume at a meter setting of 42; the ball is then 20.6 pixels across.
//
// The cameras lean out to opposite sides of the target line by the same angle. A ball that
// rises moves towards one camera's side in the other's image, so each camera sees a launch
// angle V as a horizontal angle of about atan(sin(tilt) x tan V), one to the left and one to
// the right: their mean is the true horizontal angle, and their difference, about
// 2 atan(sin(tilt) x tan V), is the parallax the sensor turns into V (it reads about 2.77 times
// the difference). With sin(tilt) = 0.18 that gives back V within a few tenths of a degree
// from 3 to 20 degrees.
#include <array>
#include <cmath>
#include <optional>

#include "simulator/rig/club.h"
#include "simulator/usb/rig_cameras.h"

namespace simulator::rig {

using CameraRole = simulator::usb::RigCameraRole;

struct Vec2 {
    double x = 0;
    double y = 0;
};

struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;

    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator*(double k, Vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
    friend double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    friend Vec3 Cross(Vec3 a, Vec3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    friend double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
};

// A position on the sensor: pixel column i spans [i, i + 1), so the centre of pixel (i, j)
// is (i + 0.5, j + 0.5).
struct Pixel {
    double x = 0;
    double y = 0;
};

inline constexpr int kSensorWidth = 1944;
inline constexpr int kSensorHeight = 1224;
// The region the sensor reads, and where it starts before it follows a ball.
inline constexpr int kRoiSize = 320;
inline constexpr int kBaseRoiX = kSensorWidth / 2 - kRoiSize / 2;   // 812
inline constexpr int kBaseRoiY = kSensorHeight / 2 - kRoiSize / 2;  // 452

inline constexpr double kMetresPerPixel = 0.00207;
inline constexpr double kBallRadius = 0.04267 / 2;
inline constexpr double kGravity = 9.81;

// The camera's frame period with the sensor's settings (320 rows, high-speed mode): 341 lines
// of 1100 clocks at 148.5 MHz, about 2.526 ms (395.9 frames a second).
inline constexpr double kFramePeriodSeconds = 1100.0 * 341.0 / 148.5e6;

inline constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// How far each camera leans out from above the tee: sin(tilt) = 0.18, about 10.37 degrees.
inline const double kStereoTiltDeg = std::asin(0.18) / kDegrees;

struct CameraPose {
    double distance = 3.0;  // metres from the aim point
    double tiltDeg = 0.0;   // about the target line; positive: the camera sits on the +X side
    double rollDeg = 0.0;   // turned about the optical axis: positive turns the image anticlockwise
    Vec3 aim{0, 0, kBallRadius};
};

class PinholeCamera {
  public:
    explicit PinholeCamera(const CameraPose& pose);

    // Where a world point shows on the sensor; nullopt behind or right in front of the camera.
    std::optional<Pixel> Project(Vec3 point) const;
    // Distance of a point along the optical axis.
    double Depth(Vec3 point) const;
    // The focal length in pixels: the scale at the aim point is kMetresPerPixel.
    double FocalPixels() const { return m_focal; }
    // Where the line of sight through a sensor position meets the plane z = height.
    std::optional<Vec2> OnPlane(Pixel pixel, double height) const;
    Vec3 Position() const { return m_position; }

  private:
    Vec3 m_position;
    Vec3 m_right;
    Vec3 m_down;
    Vec3 m_forward;
    double m_focal;
    double m_cx;
    double m_cy;
};

struct Rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    bool Contains(Vec2 p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
    Vec2 Centre() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
};

// A club area as the operator draws it around where the balls of that club lie, and where a
// script puts the ball unless it says otherwise.
struct ClubArea {
    Rect rect;
    Vec2 place;
};

// What lies on the mat. The club areas are settings, not markings: nothing is drawn for them
// (a bright marking inside one would stop the sensor finding a ball there).
struct Layout {
    Rect mat;                       // the hitting mat; beyond it the darker floor
    Rect rough;                     // a patch of rough around the rough area
    Rect sand;                      // a patch of sand around the bunker area
    std::array<ClubArea, 5> areas;  // by ClubType
    // The operator's check lights, one under each lower check point; their brightness follows
    // gain and exposure like everything else.
    std::array<Rect, 4> lights;
    double teeHeight = 0.025;  // the driver's ball sits this much higher, on a tee

    const ClubArea& Area(ClubType club) const { return areas[static_cast<int>(club)]; }
    // Height of a resting ball's centre.
    double RestHeight(ClubType club) const {
        return kBallRadius + (club == ClubType::Driver ? teeHeight : 0.0);
    }

    static Layout Default();
};

struct RigGeometry {
    CameraPose main;
    CameraPose side;
    Layout layout;

    const CameraPose& Pose(CameraRole role) const { return role == CameraRole::Main ? main : side; }
    PinholeCamera Camera(CameraRole role) const { return PinholeCamera(Pose(role)); }

    // The main camera on the golfer-left (-X) side, the side camera on the +X side.
    static RigGeometry Default();
};

}  // namespace simulator::rig
