#pragma once
// The measured shot to the golf client: the record with SENSOR_SHOT_RESULT, sent and waited
// for, then for every club but the putter its ball flight with SENSOR_TRAJECTORY.
#include <cstdint>
#include <functional>

#include "client/shot_timeline.h"
#include "platform/winmsg.h"
#include "sorvane/client_link.h"

// One log line of the shot, with its line feed.
using ShotLogLine = std::function<void(const char* line)>;

struct ClientReport {
    // The record reached a sound client block; without that nothing is sent.
    bool sharedMemory = false;
    platform::winmsg::SendStatus resultStatus = platform::winmsg::SendStatus::NoWindow;
    // The flight was written to the shared memory and SENSOR_TRAJECTORY posted.
    bool trajectoryPosted = false;
    std::int32_t pointCount = 0;
};

// Writes the record to the shared memory and sends SENSOR_SHOT_RESULT, which waits until the
// client has handled it. Then, unless it is a putt, computes the flight, writes its 1500
// points over the record and posts SENSOR_TRAJECTORY with the point count, also when the table
// has no curve for the shot (count 0, the points all zero). A send that timed out leaves the
// record in place, since the client may still be reading it: no flight is written or posted
// for that shot, and both are logged. A payload that did not reach a sound block (none, or
// the client shrank it during the copy) sends no message: without the record, nothing.
// `timeline`, when given, gets the send, the client's answer and the flight stamped.
ClientReport ReportShotToClient(const SensorShotRecord& record, bool putter, const ShotLogLine& log,
                                ShotTimeline* timeline = nullptr);
