/*
 * Computes a golf ball's flight in its launch plane, with the coefficient and spin fits it uses.
 * Fly takes the back spin from AssumedBackSpinRpm, builds a Ball with it, and advances a State of
 * position and velocity by fourth-order Runge-Kutta in fixed steps. Ball::Rate gives the
 * derivatives from drag, spin lift and gravity, and Step combines four of them. The loop stores a
 * point every kSamplePeriod, and it ends either where the height falls below zero, found by
 * interpolation, or at the time bound.
 */
#include "simulator/tools/flight_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace simulator::flight {

// Ball speed and back spin of tour players' driver, woods and irons, from the driver
// (167 mph, 2686 rpm) down to the pitching wedge (102 mph, 9304 rpm); long-drive figures
// beyond.
const SpinAtSpeed kAssumedBackSpin[13] = {
    {102, 9304}, {109, 8647}, {115, 7998}, {120, 7097}, {127, 6231}, {132, 5361}, {137, 4836},
    {142, 4630}, {146, 4437}, {152, 4350}, {158, 3655}, {167, 2686}, {200, 2200},
};

double DragCoefficient(double spinParameter) {
    return 0.171 + 0.62 * std::clamp(spinParameter, 0.0, kMaxSpinParameter);
}

double LiftCoefficient(double spinParameter) {
    return 0.083 + 0.885 * std::clamp(spinParameter, 0.0, kMaxSpinParameter);
}

// Searches the table in order, so its speeds must rise. Example: 130 mph lies between {127, 6231}
// and {132, 5361}, giving 6231 - 870 * 3 / 5 = 5709 rpm; 51 mph gives 9304 * 51 / 102 = 4652; a
// negative speed gives 0.
double AssumedBackSpinRpm(double speedMph) {
    const auto& first = kAssumedBackSpin[0];
    if (speedMph <= first.speedMph) return first.spinRpm * std::max(speedMph, 0.0) / first.speedMph;
    for (std::size_t i = 1; i < std::size(kAssumedBackSpin); ++i) {
        const auto& a = kAssumedBackSpin[i - 1];
        const auto& b = kAssumedBackSpin[i];
        if (speedMph <= b.speedMph)
            return a.spinRpm +
                   (b.spinRpm - a.spinRpm) * (speedMph - a.speedMph) / (b.speedMph - a.speedMph);
    }
    return kAssumedBackSpin[std::size(kAssumedBackSpin) - 1].spinRpm;
}

namespace {

struct State {
    double x, y, vx, vy;  // distance, height and their rates
};

State Scaled(const State& s, const State& rate, double dt) {
    return {s.x + dt * rate.x, s.y + dt * rate.y, s.vx + dt * rate.vx, s.vy + dt * rate.vy};
}

class Ball {
  public:
    // Converts rpm to rad/s: 2700 rpm is about 282.7 rad/s.
    explicit Ball(double spinRpm) : m_spin0(spinRpm * 2 * std::numbers::pi / 60) {}

    State Rate(const State& s, double t) const {
        double speed = std::hypot(s.vx, s.vy);
        // At zero speed the spin parameter would divide by zero, so only gravity acts.
        if (speed == 0) return {0, 0, 0, -kGravity};
        double spin = m_spin0 * std::exp(-t / kSpinDecayTime);
        double spinParameter = kRadius * spin / speed;
        // k times a velocity component is 0.5 rho A v^2 / m times that component's share of v, so
        // cd and cl give the force's size.
        double k = 0.5 * kAirDensity * kArea * speed / kBallMass;
        double cd = DragCoefficient(spinParameter), cl = LiftCoefficient(spinParameter);
        // Drag opposes the velocity; back-spin lift is the velocity turned a quarter up.
        double ax = -k * (cd * s.vx + cl * s.vy);
        // The lift term is (-vy, vx) scaled by k cl: upward while the ball moves forward.
        double ay = -k * (cd * s.vy - cl * s.vx) - kGravity;
        return {s.vx, s.vy, ax, ay};
    }

    // Every stage evaluates the spin at its own time, so t must be the elapsed time since launch.
    State Step(const State& s, double t, double dt) const {
        State k1 = Rate(s, t);
        State k2 = Rate(Scaled(s, k1, dt / 2), t + dt / 2);
        State k3 = Rate(Scaled(s, k2, dt / 2), t + dt / 2);
        State k4 = Rate(Scaled(s, k3, dt), t + dt);
        // Applies the same weighted RK4 sum to each field through a pointer to member.
        auto mix = [&](double State::*f) {
            return s.*f + dt / 6 * (k1.*f + 2 * k2.*f + 2 * k3.*f + k4.*f);
        };
        return {mix(&State::x), mix(&State::y), mix(&State::vx), mix(&State::vy)};
    }

  private:
    static constexpr double kRadius = kBallDiameter / 2;
    static constexpr double kArea = std::numbers::pi * kRadius * kRadius;
    double m_spin0;
};

constexpr double kDegrees = std::numbers::pi / 180;
// No flight in the table's range lasts a quarter of this; it only bounds the loop.
constexpr double kLongestFlight = 60;

}  // namespace

Flight Fly(double speedMph, double elevationDeg) {
    Flight flight;
    flight.speedMph = static_cast<float>(speedMph);
    flight.elevationDeg = static_cast<float>(elevationDeg);

    Ball ball(AssumedBackSpinRpm(speedMph));
    double speed = speedMph * kMetresPerSecondPerMph;
    State s{0, 0, speed * std::cos(elevationDeg * kDegrees),
            speed * std::sin(elevationDeg * kDegrees)};
    flight.points.push_back({0, 0});

    // 0.01 / 0.001 gives 10 steps per stored point; rounding keeps a quotient a hair under 10 from
    // becoming 9.
    const int stepsPerSample = static_cast<int>(std::lround(kSamplePeriod / kIntegrationStep));
    double apex = 0;
    for (int step = 1;; ++step) {
        // t is the time at the start of this step.
        double t = (step - 1) * kIntegrationStep;
        State next = ball.Step(s, t, kIntegrationStep);
        if (next.y < 0 || t + kIntegrationStep >= kLongestFlight) {
            // Landing between the two states: interpolate where the height crosses zero.
            double f = next.y < 0 ? s.y / (s.y - next.y) : 1.0;
            double vx = s.vx + f * (next.vx - s.vx), vy = s.vy + f * (next.vy - s.vy);
            flight.carry = static_cast<float>(s.x + f * (next.x - s.x));
            flight.flightTime = static_cast<float>(t + f * kIntegrationStep);
            // Positive while descending, since -vy > 0 then.
            flight.descentAngle = static_cast<float>(std::atan2(-vy, vx) / kDegrees);
            // Stored as {height, distance}: height 0 at the carry.
            flight.points.push_back({0, flight.carry});
            break;
        }
        s = next;
        // Only accepted states count, so the apex is never below the launch height of 0.
        apex = std::max(apex, s.y);
        if (step % stepsPerSample == 0)
            flight.points.push_back({static_cast<float>(s.y), static_cast<float>(s.x)});
    }
    flight.apex = static_cast<float>(apex);
    return flight;
}

}  // namespace simulator::flight
