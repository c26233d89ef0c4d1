#pragma once
// When each step of one shot's way to the golf client ended, on the process's clock, for a
// bench that splits the time from the trigger to SENSOR_SHOT_RESULT: the shot's own thread
// stamps the steps as it passes them and hands the finished record to the observer, if one is
// set. Stamping reads the clock once a step; nothing is allocated, and nothing the shot does
// depends on it. A step that did not run stays 0.
#include <cstdint>

struct ShotTimeline {
    enum Step {
        kBurstRead,       // the burst's last frame read: the analysis starts
        kSearched,        // the ball found in the burst, the checks, the speed chosen
        kPartnerTaken,    // the partner camera's values taken (or the wait given up)
        kClubPath,        // the club path and the side spin
        kCorrected,       // the corrections
        kResultSent,      // the record built and handed to the callbacks: SENSOR_SHOT_RESULT goes
        kResultAnswered,  // the client handled it
        kFlight,          // the flight computed and SENSOR_TRAJECTORY posted
        kSteps
    };

    int sensorType = -1;  // the camera that reported the shot
    int clubType = -1;
    std::int64_t ns[kSteps] = {};  // platform::clock::MonotonicNow at each step's end

    void Stamp(Step step);
};

// The observer of every reported shot's timeline, called on the shot's thread once the shot
// is handed off. One observer per process (the last set wins; null takes it away); it must
// stay valid until it is taken away, and must not block the shot.
using ShotTimelineObserver = void (*)(void* context, const ShotTimeline& timeline);
void SetShotTimelineObserver(void* context, ShotTimelineObserver observer);
// Hands `timeline` to the observer, if one is set.
void PublishShotTimeline(const ShotTimeline& timeline);
