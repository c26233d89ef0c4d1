#include "client/shot_client_report.h"

#include <memory>

#include "client/client_transport.h"
#include "flight/flight_computation.h"

namespace {

constexpr std::int64_t kShotRecordBytes = sizeof(SensorShotRecord);

}  // namespace

ClientReport ReportShotToClient(const SensorShotRecord& record, bool putter, const ShotLogLine& log,
                                ShotTimeline* timeline) {
    const auto stamp = [timeline](ShotTimeline::Step step) {
        if (timeline) timeline->Stamp(step);
    };
    ClientReport report;
    // Without the record in a sound block the client would read another shot's, or zeros.
    if (!WriteClientPayload(&record, sizeof record)) return report;
    report.sharedMemory = true;
    stamp(ShotTimeline::kResultSent);
    report.resultStatus = SendToClient(SENSOR_SHOT_RESULT, kShotRecordBytes).status;
    stamp(ShotTimeline::kResultAnswered);
    if (report.resultStatus == platform::winmsg::SendStatus::TimedOut) {
        log("-> SENSOR_SHOT_RESULT - the client did not answer in time <-\n");
        if (!putter)
            log("-> SENSOR_TRAJECTORY - not sent, the client may still read the shot <-\n");
        return report;
    }
    if (putter) return report;

    // Two point arrays of 18000 bytes each: kept off the capture thread's stack.
    auto flight = std::make_unique<cTS_Base>();
    flight->m_input[cTS_Base::kHAngle] = record.m_HAngle;
    flight->m_input[cTS_Base::kVAngle] = record.m_VAngle;
    flight->m_input[cTS_Base::kSpeed] = record.m_speed;
    flight->m_input[cTS_Base::kSideSpin] = record.m_sideSpin;
    // Without a curve the points stay as the reset left them, all zero, and go all the same.
    flight->Swing_GetTrajectory2();
    static_assert(sizeof flight->m_curvedPoints == sizeof(SensorTrajectoryBlock));
    report.pointCount = flight->m_pointCount;
    if (WriteClientPayload(flight->m_curvedPoints.data(), sizeof flight->m_curvedPoints))
        report.trajectoryPosted = PostToClient(SENSOR_TRAJECTORY, flight->m_pointCount);
    stamp(ShotTimeline::kFlight);
    return report;
}
