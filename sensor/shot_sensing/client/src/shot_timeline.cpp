/*
 * Stamps a shot's steps on the monotonic clock and hands the timeline to the single process-wide
 * observer, whose function and context sit together under one mutex.
 */
#include "client/shot_timeline.h"

#include <mutex>

#include "platform/clock.h"

namespace {

struct Observer {
    std::mutex mutex;
    void* context = nullptr;
    ShotTimelineObserver call = nullptr;
};

Observer& TheObserver() {
    static Observer observer;
    return observer;
}

}  // namespace

void ShotTimeline::Stamp(Step step) {
    ns[step] = platform::clock::MonotonicNow().count();
}

void SetShotTimelineObserver(void* context, ShotTimelineObserver observer) {
    Observer& o = TheObserver();
    std::lock_guard lock(o.mutex);
    o.context = context;
    o.call = observer;
}

void PublishShotTimeline(const ShotTimeline& timeline) {
    Observer& o = TheObserver();
    std::lock_guard lock(o.mutex);
    // The observer runs under the lock, so a SetShotTimelineObserver call waits until it returns.
    if (o.call) o.call(o.context, timeline);
}
