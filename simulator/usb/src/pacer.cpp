/*
 * Implements the paced clock as bus time = wall time minus an origin, capped at a limit and never
 * below the last value read. Every change to the frontier, a device report, a consumer or the
 * pause ends in Apply, under m_mutex. Apply recomputes the limit from the frontier and the point
 * where a hold began; raising the limit moves the origin so the stood time is skipped, and wakes
 * sleepers. Waits are measured in wall time and counted per device when they end. Nothing holds
 * before Start.
 */
#include "pacer.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <thread>

#include "simulator/usb/bus.h"

namespace simulator::usb {

namespace {

constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();
// A host that has not moved for this long has stopped reading (a test that left a stream
// on, a reader that ended): the clock runs on without it. Long enough for a sanitizer build
// on a loaded machine to analyse a shot while its frames wait.
constexpr auto kGiveUpAfter = std::chrono::seconds(5);
// A sleeper looks again at least this often while the clock stands.
constexpr auto kStandingLook = std::chrono::milliseconds(100);

// Said on standard error: a wait given up means that what the host saw may depend on how
// busy the machine was.
void SayGivenUp(std::uint16_t productId, const char* what) {
    std::fprintf(stderr,
                 "simulated bus: the paced clock no longer waits for the host of camera %04X (%s; "
                 "it has not moved for %lld s)\n",
                 productId, what,
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::seconds>(kGiveUpAfter).count()));
}

// One wait on a device's host: the frames a live camera would have made meanwhile, beyond the
// `room` that held them, were lost.
void CountWait(PaceReport& counts, Duration wait, Duration period, int room,
               std::uint64_t PaceReport::*lost) {
    // Example: a 1 s wait at a 100 ms period with room for 3 counts 10 frames due and 7 lost. A
    // negative room counts as 0, and without a positive period only the wait is counted.
    ++counts.waits;
    counts.longestWait = std::max(counts.longestWait, wait);
    if (period <= Duration{}) return;
    const auto due = static_cast<std::uint64_t>(wait / period);
    const auto held = static_cast<std::uint64_t>(std::max(room, 0));
    if (due > held) counts.*lost += due - held;
}

}  // namespace

// Bus time starts at 0 and is unbounded, but Apply does nothing until Start.
Pacer::Pacer() : m_originNs(WallNs()), m_limitNs(kNoBound), m_frontierNs(kNoBound) {}

std::int64_t Pacer::WallNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(WallClock::now().time_since_epoch())
        .count();
}

std::int64_t Pacer::Unbounded() const {
    return WallNs() - m_originNs.load(std::memory_order_acquire);
}

Time Pacer::Now() const {
    // The bound first: whoever raised it stored the origin that goes with it before.
    const std::int64_t limit = m_limitNs.load(std::memory_order_acquire);
    // The loop raises m_lastNs to t unless another reader already stored a later time, which is
    // then returned instead, so concurrent readers never see time go back.
    const std::int64_t t = std::min(Unbounded(), limit);
    std::int64_t last = m_lastNs.load(std::memory_order_acquire);
    while (t > last && !m_lastNs.compare_exchange_weak(last, t, std::memory_order_acq_rel)) {
    }
    return Time{std::max(t, last)};
}

// The origin is chosen so bus time reads `from` at once. Devices, consumers, the epoch and the
// pause survive, but the hold point is forgotten so Apply sets it anew.
void Pacer::Start(Time from) {
    std::lock_guard lock(m_mutex);
    m_originNs.store(WallNs() - from.count(), std::memory_order_release);
    m_lastNs.store(from.count(), std::memory_order_release);
    m_heldAtNs.reset();
    m_frontierNs = kNoBound;
    m_limitNs.store(kNoBound, std::memory_order_release);
    m_running.store(true, std::memory_order_release);
    Apply();
}

void Pacer::Stop() {
    std::lock_guard lock(m_mutex);
    m_running.store(false, std::memory_order_release);
    m_heldAtNs.reset();
    {
        // Bumping m_rises wakes sleepers standing at the bound; they then see Running false and
        // sleep plainly.
        std::lock_guard sleep(m_sleepMutex);
        ++m_rises;
    }
    m_risen.notify_all();
}

std::uint64_t Pacer::Epoch() const {
    std::lock_guard lock(m_mutex);
    return m_epoch;
}

void Pacer::SetFrontier(std::optional<Time> next, std::uint64_t epoch) {
    std::lock_guard lock(m_mutex);
    const std::int64_t bound = next ? next->count() : kNoBound;
    // A device that scheduled something earlier since the pump looked keeps its bound; the
    // pump looks again at once, as that device woke it.
    m_frontierNs = m_epoch == epoch ? bound : std::min(m_frontierNs, bound);
    Apply();
}

void Pacer::Scheduled(Time at) {
    std::lock_guard lock(m_mutex);
    ++m_epoch;
    m_frontierNs = std::min(m_frontierNs, at.count());
    Apply();
}

Pacer::DeviceRecord* Pacer::Find(const SimDevice* device) {
    for (DeviceRecord& record : m_devices)
        if (record.device == device) return &record;
    return nullptr;
}

Pacer::DeviceRecord* Pacer::StreamingWithProduct(std::uint32_t tag) {
    for (DeviceRecord& record : m_devices)
        if (record.state.streaming && record.state.productId == tag) return &record;
    return nullptr;
}

bool Pacer::HeldLocked() {
    // A consumer holds only while a streaming device carries its tag, and a given-up device does
    // not hold.
    if (m_paused) return true;
    for (const DeviceRecord& record : m_devices)
        if (record.state.streaming && record.state.behind && !record.givenUp) return true;
    for (const ConsumerRecord& consumer : m_consumers)
        if (consumer.waitStart && StreamingWithProduct(consumer.tag)) return true;
    return false;
}

void Pacer::Apply() {
    if (!m_running.load(std::memory_order_acquire)) return;
    if (HeldLocked()) {
        // The hold point is latched when the hold is first seen, so the clock stands there however
        // long the hold lasts.
        if (!m_heldAtNs) m_heldAtNs = Now().count();
    } else {
        m_heldAtNs.reset();
    }
    const std::int64_t bound = std::min(m_frontierNs, m_heldAtNs.value_or(kNoBound));
    const std::int64_t current = m_limitNs.load(std::memory_order_acquire);
    if (bound > current) {
        // The time the clock stood at its bound never counts: it goes on from there.
        if (Unbounded() > current) m_originNs.store(WallNs() - current, std::memory_order_release);
        m_limitNs.store(bound, std::memory_order_release);
        {
            std::lock_guard sleep(m_sleepMutex);
            ++m_rises;
        }
        m_risen.notify_all();
    } else if (bound < current) {
        // Never below what has been read already: the clock stands there instead.
        m_limitNs.store(std::max(bound, m_lastNs.load(std::memory_order_acquire)),
                        std::memory_order_release);
    }
}

void Pacer::Report(const SimDevice* device, const DeviceState& state) {
    std::lock_guard lock(m_mutex);
    DeviceRecord* record = Find(device);
    if (!record) {
        m_devices.push_back(DeviceRecord{});
        record = &m_devices.back();
        record->device = device;
    }
    const auto now = WallClock::now();
    const bool wasWaiting = record->behindSince.has_value();
    record->state = state;
    if (state.hostMoved) {
        record->lastMove = now;
        record->givenUp = false;
    }
    const bool waits = state.streaming && state.behind && !record->givenUp;
    // A wait starts when a streaming device falls behind; this restarts its give-up timer and
    // notes its capacity as the room for the loss count. The wait ends, and is counted, when this
    // no longer holds.
    if (waits && !wasWaiting) {
        record->behindSince = now;
        record->lastMove = now;
        record->capacityAtStart = state.capacityFrames;
    } else if (!waits && wasWaiting) {
        EndDeviceWait(*record, now);
    }
    Apply();
}

void Pacer::Forget(const SimDevice* device) {
    std::lock_guard lock(m_mutex);
    // An open wait is dropped uncounted, together with the device's counts.
    m_devices.erase(std::remove_if(m_devices.begin(), m_devices.end(),
                                   [&](const DeviceRecord& r) { return r.device == device; }),
                    m_devices.end());
    Apply();
}

void Pacer::SetConsumer(const void* owner, std::uint32_t tag,
                        platform::clock::Consumer::Change change, int waiting) {
    using Change = platform::clock::Consumer::Change;
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_consumers.begin(), m_consumers.end(),
                           [&](const ConsumerRecord& c) { return c.owner == owner; });
    const auto now = WallClock::now();
    if (change == Change::Cleared) {
        // Thrown away (a stream stopped or started again): no frame of it is lost to a reader.
        if (it != m_consumers.end()) m_consumers.erase(it);
        Apply();
        return;
    }
    if (it == m_consumers.end()) {
        m_consumers.push_back(ConsumerRecord{});
        it = std::prev(m_consumers.end());
        it->owner = owner;
    }
    ConsumerRecord& consumer = *it;
    consumer.tag = tag;
    consumer.waiting = waiting;
    // Only Took and Waits count as the reader moving: they clear a give-up and restart the timer.
    // Other changes only update the tag and the frames waiting.
    if (change == Change::Took || change == Change::Waits) {
        consumer.seen = true;
        consumer.idle = change == Change::Waits;
        consumer.lastMove = now;
        consumer.givenUp = false;
    }
    // A busy consumer starts a wait and notes how many frames were waiting then, for the room left
    // in the queue.
    const bool holds = consumer.Busy() && !consumer.givenUp;
    if (holds && !consumer.waitStart) {
        consumer.waitStart = now;
        consumer.waitingAtStart = consumer.waiting;
    } else if (!holds && consumer.waitStart) {
        EndConsumerWait(consumer, now);
    }
    Apply();
}

void Pacer::Pause(bool paused) {
    std::lock_guard lock(m_mutex);
    m_paused = paused;
    Apply();
}

void Pacer::EndDeviceWait(DeviceRecord& record, WallClock::time_point now) {
    if (!record.behindSince) return;
    const Duration wait = now - *record.behindSince;
    record.behindSince.reset();
    CountWait(record.counts, wait, record.state.period, record.capacityAtStart,
              &PaceReport::lostOnBus);
}

void Pacer::EndConsumerWait(ConsumerRecord& consumer, WallClock::time_point now) {
    if (!consumer.waitStart) return;
    const Duration wait = now - *consumer.waitStart;
    consumer.waitStart.reset();
    DeviceRecord* record = StreamingWithProduct(consumer.tag);
    // Without a streaming device of that tag, the wait goes uncounted.
    if (!record) return;
    // A live reader's queue holds two frames; what waited already takes room.
    CountWait(record->counts, wait, record->state.period, 2 - consumer.waitingAtStart,
              &PaceReport::lostInQueue);
}

std::optional<Pacer::WallClock::time_point> Pacer::GiveUpStale() {
    std::lock_guard lock(m_mutex);
    const auto now = WallClock::now();
    std::optional<WallClock::time_point> next;
    auto consider = [&](WallClock::time_point due) {
        if (!next || due < *next) next = due;
    };
    for (DeviceRecord& record : m_devices) {
        if (!record.behindSince) continue;
        // A device is given up five seconds after its host last moved or its wait began, whichever
        // is later; a consumer, five seconds after the later of its last move and its wait start.
        const auto due = record.lastMove + kGiveUpAfter;
        if (now < due) {
            consider(due);
            continue;
        }
        EndDeviceWait(record, now);
        // Its wait is counted up to now, and givenUp keeps it from holding until its host moves
        // again.
        record.givenUp = true;
        ++record.counts.giveUps;
        SayGivenUp(record.state.productId, "it has not queued its transfers again");
    }
    for (ConsumerRecord& consumer : m_consumers) {
        if (!consumer.waitStart) continue;
        const auto due = std::max(consumer.lastMove, *consumer.waitStart) + kGiveUpAfter;
        if (now < due) {
            consider(due);
            continue;
        }
        EndConsumerWait(consumer, now);
        consumer.givenUp = true;
        if (DeviceRecord* record = StreamingWithProduct(consumer.tag)) ++record->counts.giveUps;
        SayGivenUp(static_cast<std::uint16_t>(consumer.tag),
                   "its reader has not come back for frames");
    }
    Apply();
    // Returns the earliest due time among waits not yet given up, or nullopt when none is open.
    return next;
}

std::optional<Pacer::WallClock::time_point> Pacer::WallTimeOf(Time time) const {
    const std::int64_t limit = m_limitNs.load(std::memory_order_acquire);
    // Beyond the limit the time is not yet reachable. Otherwise the result is the origin plus the
    // time: origin 1,000 ns and time 500 ns give 1,500 ns.
    if (time.count() > limit) return std::nullopt;
    return WallClock::time_point(
        std::chrono::nanoseconds(m_originNs.load(std::memory_order_acquire) + time.count()));
}

void Pacer::Sleep(Duration duration) {
    const Time target = Now() + std::max(duration, Duration{});
    for (;;) {
        const Time now = Now();
        // The target is fixed in bus time, so time the clock stands still lengthens the sleep in
        // wall time.
        if (now >= target) return;
        if (!Running()) {
            std::this_thread::sleep_for(target - now);
            return;
        }
        std::unique_lock lock(m_sleepMutex);
        // Reading m_rises and the limit under m_sleepMutex, which Apply takes to bump m_rises,
        // means a rise between this check and the wait still wakes the sleeper.
        const std::uint64_t rises = m_rises;
        const std::int64_t limit = m_limitNs.load(std::memory_order_acquire);
        if (Unbounded() >= limit) {
            // The clock stands at its bound: wait for it to move on.
            m_risen.wait_for(lock, kStandingLook, [&] { return m_rises != rises; });
        } else {
            lock.unlock();
            // A running clock sleeps until the target or the limit, whichever comes first, then
            // checks again.
            std::this_thread::sleep_for(std::min(target - now, Duration{limit - now.count()}));
        }
    }
}

std::vector<PaceReport> Pacer::Reports() const {
    std::lock_guard lock(m_mutex);
    std::vector<PaceReport> reports;
    for (const DeviceRecord& record : m_devices) {
        PaceReport report = record.counts;
        report.productId = record.state.productId;
        report.framesSent = record.state.framesSent;
        // A wait still open is not yet in the counts; waitingNow marks it.
        report.waitingNow = record.behindSince.has_value();
        reports.push_back(report);
    }
    return reports;
}

void Pacer::ClearReports() {
    std::lock_guard lock(m_mutex);
    // Dropping every record releases their holds, while the frontier and a pause remain.
    m_devices.clear();
    m_consumers.clear();
    Apply();
}

}  // namespace simulator::usb
