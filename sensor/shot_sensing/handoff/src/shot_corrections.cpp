/*
 * Runs a shot's correction rules on its ShotValues in place and reports whether the shot stays
 * usable. CorrectInOrder applies the numbered steps in sequence, each to what the earlier steps
 * left, and sets aside the side camera's values for its partner at step 7. ApplyShotCorrections
 * wraps it and turns any non-finite result into kNoBall. The speed jitter's index is a reference
 * into the caller's state and moves on with each fast shot. "vangle_adj.ini" is read on every shot
 * that reaches step 15.
 */
#include "handoff/shot_corrections.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "common/sensor_types.h"
#include "handoff/vangle_adj.h"

namespace {

// Size of a jitter table; an index outside 0..15 restarts at entry 0.
constexpr int kJitterEntries = 16;
// Floor for the speed after the low-speed step and after the jitter.
constexpr float kMinSpeed = 0.1f;
// Side spin given when an operator percentage would flip the spin's sign: +152.8 for a slice,
// -152.8 otherwise.
constexpr float kRightSideSpin = 152.8f;
// Main camera's vertical angle is clamped to 3..80 after its band and club corrections.
constexpr float kMinVAngle = 3.0f;
constexpr float kMaxVAngle = 80.0f;
// A horizontal angle must lie strictly between -40 and 40, or step 1 rejects the shot.
constexpr float kMaxHAngle = 40.0f;

void Log(const ShotLogLine& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 512-byte buffer, so a longer line is cut short by vsnprintf before it reaches the
// log.
void Log(const ShotLogLine& log, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log(line);
}

// Clubs that share the iron's vertical-angle correction in step 6.
bool IsIronFamily(int clubType) {
    return clubType == CLUB_IRON || clubType == CLUB_ROUGH || clubType == CLUB_BUNKER;
}

// The club's own speed percentage and its name in the log; none for a putt.
struct ClubSpeedAdj {
    const char* name;
    float percent;
};
// A null name (putter or any unlisted club) makes step 4 skip the club percentage.
ClubSpeedAdj ClubSpeedAdjOf(int clubType, const CorrectionSettings& settings) {
    switch (clubType) {
        case CLUB_DRIVER:
            return {"Driver", settings.speedDriverAdjForMulti};
        case CLUB_IRON:
            return {"Iron", settings.speedIronAdjForMulti};
        case CLUB_ROUGH:
            return {"Rough", settings.speedRoughAdjForMulti};
        case CLUB_BUNKER:
            return {"Bunker", settings.speedBunkerAdjForMulti};
        default:
            return {nullptr, 0};
    }
}

}  // namespace

// Example: 30 and 40 differ by 10, at most 15, so the result is 35; 30 and 70 differ by 40, more
// than 15, so the result is 30.
float MergeWithSideSpeed(float speed, float sideSpeed) {
    const float smaller = std::min(speed, sideSpeed);
    if (std::fabs(speed - sideSpeed) <= smaller * 0.5f) return (speed + sideSpeed) * 0.5f;
    return smaller;
}

// e = |HAngle - sideHAngle|, at least 0.5, times 1.8. Example: a difference of 10 gives 18, not
// reduced; 30 gives 54, cut 5 % to 51.3; 50 gives 90, cut to 85.5, capped at 80.
VerticalAngleResult VerticalAngleFromViews(float HAngle, float sideHAngle) {
    float e = std::fabs(HAngle - sideHAngle);
    if (e < 0.5f) e = 0.5f;
    VerticalAngleResult result{};
    float v = e + e * 80 / 100;
    result.beforeReduction = v;
    if (v > 50) {
        v = v - v * 5 / 100;
        result.reduced = true;
    }
    if (v >= 80) v = 80;
    result.angle = v;
    return result;
}

// Computed in double, then cast to float. Example: speed 50, VAngle 20: 40 * 0.5 * 20 * 2.42 +
// 2000 = 2968. A speed of 90 or more leaves 2000.
float BackSpinFrom(float speed, float VAngle) {
    const float share = std::max(90 - speed, 0.0f);
    return static_cast<float>(share * 0.5 * VAngle * 2.42 + 2000);
}

// Example: speed 50 at 20 degrees loses 20 * 0.5 * 0.32 = 3.2, giving 46.8. Angles of 0 or less,
// or 90 or more, leave the speed unchanged.
float SpeedForVAngle(float speed, float VAngle) {
    if (VAngle > 0 && VAngle < 90) return speed - VAngle * speed / 100 * 0.32f;
    return speed;
}

// Example: speed 8 with below10 = -12 becomes 8 - 0.96 = 7.04. The 0.1 floor applies only when a
// band matched.
bool AdjustLowSpeed(float& speed, float below10, float below20) {
    if (speed < 10) {
        speed = speed + speed * below10 / 100;
    } else if (speed < 20) {
        speed = speed + speed * below20 / 100;
    } else {
        return false;
    }
    if (speed <= kMinSpeed) speed = kMinSpeed;
    return true;
}

// r is the clock's milliseconds mod 100. Example: 1234 ms gives r = 34: below 2.5 m/s the result
// is 0.04 and the index stays; otherwise it is table[index] + 0.02 and the index moves on, 15
// wrapping to 0.
float NextSpeedJitter(float speed, std::uint32_t milliseconds, SpeedJitter jitter) {
    const std::uint32_t r = milliseconds % 100;
    if (speed < 2.5f) return static_cast<float>(r % 30) / 100;
    const int index = jitter.index >= 0 && jitter.index < kJitterEntries ? jitter.index : 0;
    const auto j = static_cast<float>(jitter.table[index] + (r % 4) * 0.01);
    jitter.index = index + 1 == kJitterEntries ? 0 : index + 1;
    return j;
}

// Example: 10 becomes 12.8 after the 28 %, which falls in the 10..20 band, so +15 % gives 14.72.
float BandVAngle(float VAngle) {
    const float v1 = VAngle + VAngle * 28 / 100;
    if (v1 <= 10) return v1 + v1 * 20 / 100;
    if (v1 <= 20) return v1 + v1 * 15 / 100;
    if (v1 <= 40) return v1 + v1 * 20 / 100;
    return v1 + v1 * 10 / 100;
}

// A positive spin uses multiSlice; zero or negative uses multi. A zero spin therefore ends at
// -152.8. Example: 100 with multiSlice -150 gives -50, which would flip the sign, so the result is
// 152.8.
float AdjustSideSpinByPercent(float sideSpin, float multi, float multiSlice) {
    if (sideSpin > 0) {
        const float spin = sideSpin + std::fabs(sideSpin) * multiSlice / 100;
        return spin <= 0 ? kRightSideSpin : spin;
    }
    const float spin = sideSpin - std::fabs(sideSpin) * multi / 100;
    return spin >= 0 ? -kRightSideSpin : spin;
}

// Example: HAngle -2 with adjustment 0 gives -3.5; when widened, -3.5 - 1.54 = -5.04.
float OffsetHAngle(float HAngle, float shotAngleAdj, bool widenLeftPutt) {
    float h = shotAngleAdj + HAngle - 1.5f;
    if (widenLeftPutt && h < 0) h = h - std::fabs(h * 44 / 100);
    return h;
}

namespace {

// Steps run in a fixed order; moving one changes the values every later step sees. The noBall
// lambda logs, marks kNoBall and returns a copy of the result.
CorrectionResult CorrectInOrder(const CorrectionShot& shot, const CorrectionSettings& settings,
                                const CorrectionSeams& seams, ShotValues& v,
                                const ShotLogLine& log) {
    CorrectionResult result;
    // A sensor type that is neither main nor side skips steps 2, 5 and 6, and returns at step 10.
    const bool main = shot.sensorType == SENSOR_TOP_MAIN;
    const bool side = shot.sensorType == SENSOR_TOP_SIDE;
    const bool putter = shot.clubType == CLUB_PUTTER;
    auto noBall = [&] {
        log("-> No Ball <-\n");
        result.outcome = CorrectionOutcome::kNoBall;
        return result;
    };

    // 1. A speed and an angle inside the field of view.
    if (!(v.speed > 0) || v.speed == SHOT_NO_VALUE || v.HAngle == SHOT_NO_VALUE ||
        !(v.HAngle > -kMaxHAngle && v.HAngle < kMaxHAngle))
        return noBall();

    // 2. The main camera's shot with the side camera's view of it.
    if (main && !putter) {
        // A main-camera shot other than a putt has no vertical angle without the side camera's
        // horizontal angle.
        if (shot.sideHAngle == SHOT_NO_VALUE) {
            log("-> No HAngle Cam2 <-\n");
            return noBall();
        }
        if (shot.sideSpeed != SHOT_NO_VALUE) {
            Log(log, "-> Cam1 Speed Adj - m_speed : %f, speedTopSide : %f <-\n", v.speed,
                shot.sideSpeed);
            v.speed = MergeWithSideSpeed(v.speed, shot.sideSpeed);
        }
        const VerticalAngleResult views = VerticalAngleFromViews(v.HAngle, shot.sideHAngle);
        if (views.reduced)
            Log(log, "-> Cam1 VAngle Adj - m_VAngle : %f, VAngle : %f <-\n", views.beforeReduction,
                views.angle);
        v.VAngle = views.angle;
        // Uses the vertical angle just derived from the two views.
        const float adjusted = SpeedForVAngle(v.speed, v.VAngle);
        Log(log, "-> Cam1 Speed Adj From VAngle - speed : %f, adj_speed : %f <-\n", v.speed,
            adjusted);
        v.speed = adjusted;
    }

    // 3. The back spin from the speed and the launch.
    v.backSpin = BackSpinFrom(v.speed, v.VAngle);

    // 4. A driver's ball leaves faster than the frames show; the other clubs by their own
    // percentage, logged only where one is set.
    if (const ClubSpeedAdj club = ClubSpeedAdjOf(shot.clubType, settings);
        club.name && (shot.clubType == CLUB_DRIVER || club.percent != 0)) {
        // A driver logs even when its percentage is 0; other clubs log only when theirs is
        // non-zero.
        const float before = v.speed;
        v.speed = v.speed + v.speed * club.percent / 100;
        Log(log, "-> %s Speed Adj - speed : %f, m_speed : %f <-\n", club.name, before, v.speed);
    }

    // 5. Speed by club, then the jitter.
    float speedBeforeJitter = SHOT_NO_VALUE;
    if (main || side) {
        const float before = v.speed;
        if (putter) {
            v.speed = v.speed + v.speed * 70 / 100;
            Log(log, "-> Putting Speed Adj - speed : %f, m_speed : %f <-\n", before, v.speed);
        } else if (AdjustLowSpeed(v.speed, settings.speedBelow10AdjForMulti,
                                  settings.speedBelow20AdjForMulti)) {
            Log(log, "-> D/I Speed Adj - speed : %f, m_speed : %f <-\n", before, v.speed);
        }
        // Stays SHOT_NO_VALUE for other sensors, which turns off step 11.
        speedBeforeJitter = v.speed;
        // The clock seam is read once per shot, here.
        v.speed = v.speed + NextSpeedJitter(v.speed, seams.milliseconds(), seams.jitter);
        if (v.speed <= kMinSpeed) v.speed = kMinSpeed;
        Log(log, "-> R Speed Adj - m_speed : %f <-\n", v.speed);
    }

    // 6. The main camera's angles.
    if (main) {
        // Averages the two cameras' raw angles; the side camera's value is its angle before its
        // own offset, per step 7.
        if (shot.sideHAngle != SHOT_NO_VALUE && !putter) {
            Log(log, "-> HAngle Adj - m_HAngle : %f, HAngleTopSide : %f <-\n", v.HAngle,
                shot.sideHAngle);
            v.HAngle = (shot.sideHAngle + v.HAngle) * 0.5f;
            v.HAngle = v.HAngle + settings.HAngleAdjForPlus;
            Log(log, "-> HAngle Adj - m_HAngle : %f, m_HAngleAdjForPlus : %f <-\n", v.HAngle,
                settings.HAngleAdjForPlus);
        }
        // BandVAngle runs for every main-camera shot, putts included, before step 8 zeroes a
        // putt's angle.
        v.VAngle = BandVAngle(v.VAngle);
        if (shot.clubType == CLUB_DRIVER) {
            Log(log, "-> Driver VAngle Adj - m_VAngle : %f, m_VAngleDriverAdjForMulti : %f <-\n",
                v.VAngle, settings.VAngleDriverAdjForMulti);
            v.VAngle = v.VAngle + v.VAngle * settings.VAngleDriverAdjForMulti / 100;
            v.VAngle = v.VAngle + settings.VAngleDriverAdjForPlus;
            Log(log, "-> Driver VAngle Adj - m_VAngle : %f, m_VAngleDriverAdjForPlus : %f <-\n",
                v.VAngle, settings.VAngleDriverAdjForPlus);
        } else if (IsIronFamily(shot.clubType)) {
            Log(log, "-> Iron VAngle Adj - m_VAngle : %f, m_VAngleIronAdjForMulti : %f <-\n",
                v.VAngle, settings.VAngleIronAdjForMulti);
            v.VAngle = v.VAngle + v.VAngle * settings.VAngleIronAdjForMulti / 100;
            v.VAngle = v.VAngle + settings.VAngleIronAdjForPlus;
            Log(log, "-> Iron VAngle Adj - m_VAngle : %f, m_VAngleIronAdjForPlus : %f <-\n",
                v.VAngle, settings.VAngleIronAdjForPlus);
        }
        if (v.VAngle <= kMinVAngle) v.VAngle = kMinVAngle;
        if (v.VAngle >= kMaxVAngle) v.VAngle = kMaxVAngle;
    }

    // 7. The side camera's result for the main camera, taken before the putt's rules and the
    // fixed offset change its horizontal angle: the main camera averages the two views' raw
    // angles. A left-handed putt needs nothing of it (an empty result).
    if (side) {
        if (!putter) {
            // The speed here already includes the side camera's own jitter.
            result.forPartner = SideShotValues{v.speed, v.HAngle, shot.ballAreaForHAngle};
        } else if (shot.hand == 1) {
            result.forPartner = SideShotValues{v.speed, v.HAngle, shot.ballAreaForHAngle};
            result.rightHandedPutt = true;
        } else {
            result.forPartner = SideShotValues{};
        }
    }

    // 8. A putt rolls.
    if (putter) {
        v.VAngle = 0;
        v.sideSpin = 0;
        v.backSpin = 0;
    }

    // 9. The fixed offset of the horizontal angle.
    v.HAngle = OffsetHAngle(v.HAngle, settings.shotAngleAdj, (main || side) && putter);

    // 10. The rest only for the camera that reports the shot.
    if (!main && !result.rightHandedPutt) return result;

    // 11. A steep, slow shot (a chip or a pitch) reads far too slow from above.
    if (!putter && speedBeforeJitter != SHOT_NO_VALUE && v.VAngle != SHOT_NO_VALUE &&
        v.VAngle >= settings.steepSlowShotVAngle && speedBeforeJitter <= 9.5f) {
        // Example: a pre-jitter speed of 3 or less triples the speed after jitter; a value in (3,
        // 9.5] doubles it.
        v.speed = v.speed + (speedBeforeJitter <= 3 ? v.speed * 200 : v.speed * 100) / 100;
        Log(log, "-> For Sample Adj - m_VAngle : %f, m_speed : %f <-\n", v.VAngle, v.speed);
    }

    if (putter) {
        // 12. The operator's putting speed.
        v.speed = v.speed + v.speed * settings.speedPuttingAdjForMulti / 100;
        Log(log, "-> Speed Adj(Putting) - m_speed : %f, m_speedPuttingAdjForMulti : %f <-\n",
            v.speed, settings.speedPuttingAdjForMulti);
    } else {
        // 13. The operator's speed.
        v.speed = v.speed + v.speed * settings.speedAdjForMulti / 100;
        Log(log, "-> Speed Adj - m_speed : %f, m_speedAdjForMulti : %f <-\n", v.speed,
            settings.speedAdjForMulti);

        // 14. The operator's side spin.
        v.sideSpin = AdjustSideSpinByPercent(v.sideSpin, settings.sideSpinAdjForMulti,
                                             settings.sideSpinAdjForMulti_Slice);
        Log(log,
            "-> Side Spin Adj(Multi) - m_sideSpin : %f, m_sideSpinAdjForMulti : %f, "
            "m_sideSpinAdjForMulti_Slice : %f <-\n",
            v.sideSpin, settings.sideSpinAdjForMulti, settings.sideSpinAdjForMulti_Slice);
        v.sideSpin += settings.sideSpinAdjForPlus;
        Log(log, "-> Side Spin Adj(Plus) - m_sideSpin : %f, m_sideSpinAdjForPlus : %f <-\n",
            v.sideSpin, settings.sideSpinAdjForPlus);

        // 15. The operator's back spin, and the speed by launch angle band.
        v.backSpin = v.backSpin + settings.backSpinAdjForMulti * v.backSpin / 100;
        Log(log, "-> Back Spin Adj - m_backSpin : %f, m_backSpinAdjForMulti : %f <-\n", v.backSpin,
            settings.backSpinAdjForMulti);
        // The file is read on each shot, so a new percentage counts from the next shot. Example:
        // VAngle 12 falls in band "11~"; if that band reads 5, the speed gains 5 %.
        const VAngleAdjustments bands = ReadVAngleAdjustments(seams.vangleFile);
        const int band = VAngleBandOf(v.VAngle);
        // -1 (below 1, above 90, or nan) leaves the speed alone.
        if (band >= 0) {
            const int percent = bands[static_cast<std::size_t>(band)];
            v.speed = v.speed + static_cast<float>(percent) * v.speed / 100;
        }
    }

    // 16. The operator's putting direction.
    if (putter) {
        v.HAngle = v.HAngle + settings.HAngleAdjForPlusForPutter;
        Log(log, "-> HAngle Adj - m_HAngle : %f, m_HAngleAdjForPlusForPutter : %f <-\n", v.HAngle,
            settings.HAngleAdjForPlusForPutter);
    }
    return result;
}

bool AllFinite(const ShotValues& v) {
    return std::isfinite(v.speed) && std::isfinite(v.HAngle) && std::isfinite(v.VAngle) &&
           std::isfinite(v.sideSpin) && std::isfinite(v.backSpin);
}

}  // namespace

CorrectionResult ApplyShotCorrections(const CorrectionShot& shot,
                                      const CorrectionSettings& settings,
                                      const CorrectionSeams& seams, ShotValues& v,
                                      const ShotLogLine& log) {
    // Runs the numbered steps; only a kCorrected result is then checked for non-finite values,
    // since kNoBall already stops the shot.
    CorrectionResult result = CorrectInOrder(shot, settings, seams, v, log);
    // Settings from a file edited by hand can still be absurd: the golf client must never be
    // handed an infinity or a nan as a shot.
    if (result.outcome == CorrectionOutcome::kCorrected && !AllFinite(v)) {
        Log(log,
            "-> Not A Finite Value - m_speed : %f, m_HAngle : %f, m_VAngle : %f, m_sideSpin : "
            "%f, m_backSpin : %f <-\n",
            v.speed, v.HAngle, v.VAngle, v.sideSpin, v.backSpin);
        log("-> No Ball <-\n");
        result.outcome = CorrectionOutcome::kNoBall;
    }
    return result;
}
