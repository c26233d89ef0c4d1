#include "simulator/rig/geometry.h"

namespace simulator::rig {

PinholeCamera::PinholeCamera(const CameraPose& pose)
    : m_focal(pose.distance / kMetresPerPixel),
      m_cx(kSensorWidth / 2.0),
      m_cy(kSensorHeight / 2.0) {
    const double tilt = pose.tiltDeg * kDegrees;
    // Straight down, the image's right is +X and its down is -Y; the tilt turns the camera about
    // the target line, keeping the image's down along -Y.
    m_position = pose.aim + pose.distance * Vec3{std::sin(tilt), 0, std::cos(tilt)};
    m_forward = Vec3{-std::sin(tilt), 0, -std::cos(tilt)};
    Vec3 down{0, -1, 0};
    Vec3 right = Cross(down, m_forward);
    const double roll = pose.rollDeg * kDegrees;
    m_right = std::cos(roll) * right + std::sin(roll) * down;
    m_down = std::cos(roll) * down - std::sin(roll) * right;
}

double PinholeCamera::Depth(Vec3 point) const {
    return Dot(point - m_position, m_forward);
}

std::optional<Pixel> PinholeCamera::Project(Vec3 point) const {
    Vec3 d = point - m_position;
    double depth = Dot(d, m_forward);
    if (depth < 0.05) return std::nullopt;
    return Pixel{m_cx + m_focal * Dot(d, m_right) / depth, m_cy + m_focal * Dot(d, m_down) / depth};
}

std::optional<Vec2> PinholeCamera::OnPlane(Pixel pixel, double height) const {
    Vec3 ray =
        m_forward + ((pixel.x - m_cx) / m_focal) * m_right + ((pixel.y - m_cy) / m_focal) * m_down;
    if (ray.z > -1e-9) return std::nullopt;  // looks at or above the horizon
    double t = (height - m_position.z) / ray.z;
    return Vec2{m_position.x + t * ray.x, m_position.y + t * ray.y};
}

Layout Layout::Default() {
    Layout l;
    l.mat = {-0.75, -1.0, 0.75, 1.6};
    l.rough = {-0.29, -0.14, -0.13, 0.02};
    l.sand = {0.13, -0.14, 0.29, 0.02};
    auto area = [](double cx, double cy, double w, double h) {
        return ClubArea{{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2}, {cx, cy}};
    };
    // The driver's tee ahead of the iron mat, rough to the golfer-left, the bunker to the right;
    // the putter area is the iron mat (the golf client chooses the putter, not an area).
    l.areas[static_cast<int>(ClubType::Driver)] = area(0.0, 0.0, 0.10, 0.10);
    l.areas[static_cast<int>(ClubType::Iron)] = area(0.0, -0.13, 0.20, 0.11);
    l.areas[static_cast<int>(ClubType::Putter)] = area(0.0, -0.13, 0.20, 0.11);
    l.areas[static_cast<int>(ClubType::Rough)] = area(-0.21, -0.06, 0.12, 0.12);
    l.areas[static_cast<int>(ClubType::Bunker)] = area(0.21, -0.06, 0.12, 0.12);
    // In the base region's bottom corners, beside and behind the areas: never where the ball
    // is searched for or where the club passes before impact.
    const double half = 0.029;
    for (int i = 0; i < 4; ++i) {
        double cx = (i % 2 == 0 ? -1 : 1) * 0.298;
        double cy = i < 2 ? -0.211 : -0.290;
        l.lights[i] = {cx - half, cy - half, cx + half, cy + half};
    }
    return l;
}

RigGeometry RigGeometry::Default() {
    RigGeometry g;
    g.main.tiltDeg = -kStereoTiltDeg;
    g.side.tiltDeg = kStereoTiltDeg;
    g.layout = Layout::Default();
    return g;
}

}  // namespace simulator::rig
