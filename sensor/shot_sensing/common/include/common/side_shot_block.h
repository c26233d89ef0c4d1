#pragma once
// The side camera's result for the main camera's analysis of the same shot: the channel between
// the two cameras of a pair. The camera pair owns one (shot_sensing/camera_pair.h) and gives it
// to both cameras when it pairs them (PairCameras). The two capture threads analyse one shot
// at the same time: the side camera's hand-off publishes its speed, horizontal angle and ball
// rectangle, the main camera's analysis takes them once all are set. The block is empty except
// between the side camera's publication and the main camera's read, and a reader takes all
// three values of one publication or nothing.
#include "common/sensor_records.h"
#include "common/sensor_types.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

struct SideShotValues {
    float speed = SHOT_NO_VALUE;
    float HAngle = SHOT_NO_VALUE;
    CRectT ballArea;

    // What the main camera requires before it accepts the side camera's result.
    bool IsComplete() const {
        return HAngle != SHOT_NO_VALUE && speed != SHOT_NO_VALUE && ballArea.m_x > 0 &&
               ballArea.m_y > 0;
    }
};

class SideShotBlock {
  public:
    // The side camera's publication; all three values land together. SideShotValues{}
    // empties the block, as Empty does.
    void Publish(const SideShotValues& values);
    // Speed and angle SHOT_NO_VALUE, the rectangle's edges 0.
    void Empty();
    // Copies the values and empties the block when they are complete; otherwise leaves both
    // unchanged and answers false.
    bool TakeIfComplete(SideShotValues& values);
    SideShotValues Peek() const;
    // Waits up to `timeout` for the values to be complete (a publication wakes it at once);
    // whether they are. Leaves them in the block.
    bool WaitUntilComplete(std::chrono::microseconds timeout) const;

  private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_published;
    SideShotValues m_values;
};
