#include "models/family/CCaptureWorker.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/clock.h"

namespace family {

std::int64_t FirstChunkWaitMs(std::uint64_t exposureUs, std::int64_t frameUs,
                              const ChunkWaits& waits, int chunks) {
    if (frameUs > 0 && exposureUs < static_cast<std::uint64_t>(frameUs)) {
        const int margin = chunks == 1 && waits.singleChunkMarginMs >= 0 ? waits.singleChunkMarginMs
                                                                         : waits.shortMarginMs;
        return waits.frameTimes * frameUs / 1000 + margin;
    }
    const auto exposureMs = static_cast<std::int64_t>(exposureUs / 1000);
    return exposureMs +
           (exposureUs < 1000000 ? waits.exposureMarginMs : waits.longExposureMarginMs);
}

namespace {

using platform::clock::Sleep;
using platform::clock::TickCount;

// Frames at or above this length (exposure or frame time) are measured inline by the worker;
// shorter ones by the auto-exposure thread.
constexpr std::uint64_t kLongFrameUs = 100000;
// Single exposure: bad frames times the exposure beyond this end the exposure as failed.
constexpr std::uint64_t kSnapFailureUs = 1000000;
constexpr int kEmptyTurnsBeforeReset = 4;
constexpr int kBadFramesPerBackOff = 2;  // a back-off needs more than this many
constexpr std::uint32_t kBackOffWindowMs = 20000;
constexpr std::uint32_t kBackOffSpacingMs = 5000;
constexpr int kResyncWaitMs = 2;
constexpr int kDrainWaitMs = 1;
constexpr int kResetPauseMs = 100;
// How long the auto-exposure thread waits for the worker to hand it a frame.
constexpr auto kAutoExpFrameWait = std::chrono::milliseconds(500);
// A wait the stopping thread gives the worker between two aborts of its transfers.
constexpr std::uint32_t kStopPollMs = 20;
// A transfer wait looks at the process's clock at least this often.
constexpr int kWaitSliceMs = 50;
constexpr std::int64_t kSleepSliceMs = 10;

int WaitLimit(std::int64_t ms) {
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX));
}

}  // namespace

bool SleepWhileCapturing(const CCameraBase& camera, std::int64_t ms) {
    for (std::int64_t slept = 0; slept < ms; slept += kSleepSliceMs) {
        if (!camera.m_isCapturing) return false;
        Sleep(static_cast<std::uint32_t>(std::min(kSleepSliceMs, ms - slept)));
    }
    return camera.m_isCapturing;
}

CCaptureWorker::CCaptureWorker(CCameraBase& camera, WorkerSteps& steps, ClassValues& values,
                               const FrameFormat& format, const WorkerPolicy& policy)
    : m_camera(camera),
      m_steps(steps),
      m_values(values),
      m_format(format),
      m_policy(policy),
      m_buffers(format.buffers > 1 ? 2 : 1),
      m_slots(std::make_unique<platform::usb::Transfer[]>(static_cast<std::size_t>(format.slots) *
                                                          static_cast<std::size_t>(m_buffers))),
      m_autoExpFrame(camera.m_usbBuffer[0].size()) {}

CCaptureWorker::~CCaptureWorker() {
    Join();
}

bool CCaptureWorker::Start() {
    std::lock_guard lock(m_classLock);
    if (m_thread.Joinable()) return false;
    // A new thread runs normally until its reader's next read gives it the reader's class.
    m_givenPriority = 0;
    const platform::ThreadStart started = m_thread.Start(
        platform::ThreadSettings("ocellan-capture"), [this] { CaptureThreadProc(); });
    return started.started;
}

void CCaptureWorker::Join() {
    while (!m_thread.Join(kStopPollMs)) {
        // The worker may have begun new transfers since the last abort: abort again until it
        // has seen the cleared flag. A single exposure that ends by itself is only waited for.
        if (!m_camera.m_isCapturing) AbortTransfers();
    }
    std::lock_guard lock(m_classLock);
    m_givenPriority = 0;
    m_completionPriority.Set(0);
}

bool CCaptureWorker::FrameFits(std::int64_t frameBytes) const {
    const FrameLayout layout = LayoutOf(frameBytes, m_format);
    return layout.chunks > 0 &&
           layout.bytes <= static_cast<std::int64_t>(m_camera.m_usbBuffer[0].size());
}

void CCaptureWorker::FollowReader() {
    const int reader = platform::CurrentThreadRealtimePriority();
    const int wanted = reader > 0 ? std::min(reader + 1, platform::kHighestRealtimePriority) : 0;
    if (wanted == m_givenPriority.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(m_classLock);
    if (wanted == m_givenPriority.load(std::memory_order_relaxed)) return;
    // Given once, whatever the system answers: a refusal is not asked again at every frame.
    m_givenPriority = wanted;
    const bool applied = m_thread.SetRealtimePriority(wanted) == platform::PriorityResult::kApplied;
    m_completionPriority.Set(applied ? wanted : 0);
}

platform::usb::BulkInEndpoint& CCaptureWorker::Bulk() {
    // Only this thread replaces the device object (Reconnect), and its owner releases it only
    // after the worker has ended: the reference stays good after the lock is left.
    std::lock_guard lock(m_camera.m_usbLock);
    return m_camera.m_usbDevice->BulkIn();
}

void CCaptureWorker::AbortTransfers() {
    std::lock_guard lock(m_camera.m_usbLock);
    if (m_camera.m_usbDevice != nullptr) m_camera.m_usbDevice->BulkIn().Abort();
}

platform::usb::Transfer* CCaptureWorker::Slots(int buffer) {
    return &m_slots[static_cast<std::size_t>(buffer) * static_cast<std::size_t>(m_format.slots)];
}

void CCaptureWorker::BeginAll(int buffer) {
    platform::usb::BulkInEndpoint& bulk = Bulk();
    platform::usb::Transfer* slots = Slots(buffer);
    unsigned char* frame = m_camera.m_usbBuffer[buffer];
    for (int i = 0; i < m_layout.chunks; ++i)
        bulk.Begin(slots[i], frame + m_layout.ChunkOffset(i),
                   static_cast<std::size_t>(m_layout.ChunkLength(i)));
}

void CCaptureWorker::BeginEvery(int first) {
    BeginAll(first);
    if (m_buffers > 1) BeginAll(1 - first);
}

bool CCaptureWorker::WaitForChunk(platform::usb::Transfer& slot, int ms) {
    platform::usb::BulkInEndpoint& bulk = Bulk();
    const std::uint32_t start = TickCount();
    for (;;) {
        const std::uint32_t waited = TickCount() - start;
        if (waited >= static_cast<std::uint32_t>(ms)) return bulk.Wait(slot, 0);
        const int slice = static_cast<int>(
            std::min<std::uint32_t>(static_cast<std::uint32_t>(ms) - waited, kWaitSliceMs));
        if (bulk.Wait(slot, slice)) return true;
    }
}

void CCaptureWorker::ResetEndPoint() {
    if (m_camera.m_isOpen) m_camera.ResetEndPoint(0);
}

bool CCaptureWorker::BeginStream(bool snap) {
    CCameraBase& cam = m_camera;
    std::call_once(m_values.latchOnce,
                   [&] { m_values.autoBandwidthLatch = cam.m_autoBandwidth.load(); });
    m_lastBackOffMs = m_autoBandwidthOnMs = TickCount();
    // Every model's stream starts from a stopped one, also where its own start does not ask:
    // a capture cut short may have left the device streaming.
    cam.StopUSBStreaming();
    m_steps.SensorStandby();
    const std::int64_t frameBytes = m_steps.FrameBytes();
    if (!FrameFits(frameBytes)) return false;
    m_layout = LayoutOf(frameBytes, m_format);
    cam.m_droppedFrames = 0;
    cam.m_frameRing->Clear();
    cam.m_frameRing->SetSourceGone(false);
    if (!snap) {
        {
            std::lock_guard lock(m_autoExpMutex);
            m_autoExpReady = false;
        }
        m_autoExpStop = false;
        m_autoExpThread.Start(platform::ThreadSettings("ocellan-autoexp"),
                              [this] { AutoExpThreadProc(); });
    }
    if (m_policy.startsSensorClock) cam.StartSensorCLK();
    if (m_policy.streamAfterClockMs > 0) SleepWhileCapturing(cam, m_policy.streamAfterClockMs);
    cam.StartUSBStreaming();
    m_steps.SensorStart();
    // The transfers are begun after the stream is asked for and the endpoint reset, also on
    // the early USB2 models, whose own start begins every chunk before 0xA9 and resets no
    // endpoint: the reset throws away what the endpoint still held of a stream before, which
    // would otherwise open the first frame and shift it; and transfers begun before the reset
    // would be ended by it.
    ResetEndPoint();
    Bulk().SetTransferSize(static_cast<std::size_t>(m_format.chunkBytes));
    BeginEvery(0);
    cam.m_expStatus = 1;
    return true;
}

void CCaptureWorker::CaptureThreadProc() {
    CCameraBase& cam = m_camera;
    int toggle = 0;
    int badFrames = 0;
    int emptyTurns = 0;
    const bool snap = cam.m_snapMode;
    if (!BeginStream(snap)) {
        // No frame of this geometry fits the buffers: nothing to stream.
        if (snap) cam.m_expStatus = 3;
        cam.m_isCapturing = false;
        return;
    }

    while (cam.m_isCapturing) {
        const std::uint64_t exposureUs = cam.m_exposureUs;
        if (snap && static_cast<std::uint64_t>(badFrames) * exposureUs > kSnapFailureUs) {
            cam.m_expStatus = 3;
            break;
        }
        const std::int64_t frameUs = m_steps.FrameTimeUs();
        TurnWaits waits;
        const std::optional<TurnWaits> longPass = m_steps.LongExposurePass();
        if (longPass) {
            waits = *longPass;
        } else {
            const ChunkWaits& rule = m_policy.waits;
            waits.firstChunkMs =
                WaitLimit(FirstChunkWaitMs(exposureUs, frameUs, rule, m_layout.chunks));
            waits.laterChunkMs = rule.laterAtMostFirst
                                     ? std::min(rule.laterChunkMs, waits.firstChunkMs)
                                     : rule.laterChunkMs;
        }
        // The completed buffer's transfers are begun again only once its frame has been judged
        // and handed on; the other buffer's stay queued meanwhile and take the next frame.
        const int completedBuffer = toggle;
        const int nextBuffer = (toggle + 1) % m_buffers;
        toggle = nextBuffer;
        unsigned char* completed = cam.m_usbBuffer[completedBuffer];
        platform::usb::Transfer* slots = Slots(completedBuffer);

        std::int64_t total = 0;
        bool lastFinished = false;
        bool waitFailed = false;
        int wait = 0;
        for (int i = 0; i < m_layout.chunks; ++i) {
            wait = i == 0 ? waits.firstChunkMs : waits.laterChunkMs;
            if (waitFailed && waits.pollAfterFailure) wait = 0;
            if (!WaitForChunk(slots[i], wait)) waitFailed = true;
            std::size_t received = 0;
            const bool finished = Bulk().Finish(slots[i], received);
            total += static_cast<std::int64_t>(received);
            if (i == m_layout.chunks - 1) lastFinished = finished;
        }
        // A gone device sends nothing more: its reader learns it now, not at its timeout. A
        // model that reconnects a lost device tries that first.
        if (!m_steps.ReconnectsLostDevice() && Bulk().DeviceGone())
            cam.m_frameRing->SetSourceGone(true);
        if (longPass) m_steps.AfterLongExposure();
        if (!cam.m_autoBandwidth) m_values.autoBandwidthLatch = false;

        const bool complete = lastFinished && total == m_layout.bytes;
        if (!complete || !m_format.marksValid(completed, total)) {
            ++badFrames;
            const BadFrame kind = total == 0 ? BadFrame::Empty
                                  : complete ? BadFrame::Marks
                                             : BadFrame::Short;
            if (kind == BadFrame::Empty && m_policy.emptyTurnsBeforeRestart > 0) {
                const Turn turn = EmptyTurn(emptyTurns, badFrames, nextBuffer);
                if (turn == Turn::Stop) return;
                if (turn != Turn::Requeued) BeginAll(completedBuffer);
                continue;
            }
            // GetImage tells the frame before it by this one.
            if (kind == BadFrame::Marks && m_policy.queuesFramesWithWrongMarks && !snap &&
                exposureUs < kLongFrameUs)
                cam.m_frameRing->WriteFrame(completed, static_cast<int>(total));
            OnBadFrame(kind, badFrames, emptyTurns, completedBuffer, nextBuffer, wait);
            continue;
        }
        // Empty turns count only in a row.
        emptyTurns = 0;
        if (m_format.clearMarks != nullptr) m_format.clearMarks(completed, m_layout.bytes);
        // A queued frame leaves the worker without a copy: its buffer is exchanged for the
        // ring's free slot, and the reader works on it in place. So the auto-exposure thread's
        // copy is taken first, and a frame the worker reads after queueing it (the inline auto
        // exposure) is queued as a copy.
        if (!snap) HandOverToAutoExp(completed);
        const bool inlineAutoExposure = !snap && InlineAutoExposureRuns(completedBuffer, frameUs);
        const int bytes = static_cast<int>(m_layout.bytes);
        const bool queued = inlineAutoExposure ? cam.m_frameRing->WriteFrame(completed, bytes)
                                               : cam.m_frameRing->WriteFrame(
                                                     cam.m_usbBuffer[completedBuffer], bytes);
        if (snap) {
            cam.m_expStatus = 2;
            break;
        }
        if (!queued) ++cam.m_droppedFrames;
        if (m_policy.goodFrameClearsBadCount) badFrames = 0;
        if (inlineAutoExposure) InlineAutoExposure(completed);
        m_steps.AfterGoodFrame(longPass ? waits.firstChunkMs
                                        : waits.firstChunkMs - m_policy.waits.pendingMarginMs);
        BeginAll(completedBuffer);
    }
    Drain(snap);
}

bool CCaptureWorker::InlineAutoExposureRuns(int completedBuffer, std::int64_t frameUs) const {
    if (m_policy.inlineAutoExposure != InlineAutoExposure::EveryFrame && m_buffers != 1 &&
        completedBuffer != 1)
        return false;
    const AutoExposureSchedule& schedule = m_policy.autoExposure;
    const bool longFrame =
        schedule.inlineByFrameTime && frameUs >= static_cast<std::int64_t>(schedule.inlineFromUs);
    return m_camera.m_exposureUs >= schedule.inlineFromUs || longFrame;
}

void CCaptureWorker::InlineAutoExposure(unsigned char* frame) {
    CCameraBase& cam = m_camera;
    if (cam.m_autoExp || cam.m_autoGain) cam.AutoExpGain(frame);
    if (m_policy.autoExposure.inlineWhiteBalance && cam.m_autoWB && cam.m_isColor &&
        !cam.m_output16Bits)
        m_steps.AutoWhiteBalance(frame);
}

CCaptureWorker::Turn CCaptureWorker::EmptyTurn(int& emptyTurns, int& badFrames, int nextBuffer) {
    CCameraBase& cam = m_camera;
    bool requeued = false;
    if (m_steps.ReconnectsLostDevice()) {
        unsigned char version = 0;
        if (!cam.GetFirmwareVer(&version)) {
            if (!Reconnect(nextBuffer)) {
                cam.m_frameRing->SetSourceGone(true);
                // The camera stays capturing (the caller's StopCapture ends it); only the
                // auto-exposure thread, which would wait for the flag, is stopped here.
                StopAutoExp();
                return Turn::Stop;
            }
            requeued = true;
        }
    }
    const Turn next = requeued ? Turn::Requeued : Turn::Next;
    if (++emptyTurns < kEmptyTurnsBeforeReset) return next;
    if (cam.m_isOpen) cam.ResetDevice();
    Sleep(kResetPauseMs);
    m_steps.RestartAfterSilence();
    emptyTurns = 0;
    badFrames = 0;
    // What the reset ended comes back as a turn without a byte and is begun again then; a
    // transfer that had its frame before the reset keeps it.
    return next;
}

void CCaptureWorker::FinishAll(int waitMs) {
    platform::usb::BulkInEndpoint& bulk = Bulk();
    for (int buffer = 0; buffer < m_buffers; ++buffer) {
        platform::usb::Transfer* slots = Slots(buffer);
        for (int i = 0; i < m_layout.chunks; ++i) {
            if (bulk.IsPending(slots[i]) && !bulk.Wait(slots[i], waitMs)) bulk.Abort();
            std::size_t received = 0;
            bulk.Finish(slots[i], received);
        }
    }
}

bool CCaptureWorker::Reconnect(int nextBuffer) {
    CCameraBase& cam = m_camera;
    FinishAll(kDrainWaitMs);
    if (!cam.ReConnectCamera()) return false;
    cam.m_frameRing->SetSourceGone(false);
    m_steps.AfterReconnect();
    if (cam.m_isOpen) cam.ResetDevice();
    Sleep(kResetPauseMs);
    m_steps.RestartAfterSilence();
    Bulk().SetTransferSize(static_cast<std::size_t>(m_format.chunkBytes));
    BeginEvery(nextBuffer);
    return true;
}

void CCaptureWorker::BackOff(int& badFrames, int lastWaitMs) {
    const bool autoBandwidth = m_camera.m_autoBandwidth;
    const std::uint32_t now = TickCount();
    if (autoBandwidth && !m_values.autoBandwidthLatch) {
        m_autoBandwidthOnMs = now;
        if (m_policy.switchOnRestartsBackOff) {
            m_lastBackOffMs = now;
            badFrames = 0;
        }
    }
    m_values.autoBandwidthLatch = autoBandwidth;
    if (now - m_autoBandwidthOnMs < kBackOffWindowMs && autoBandwidth &&
        badFrames > kBadFramesPerBackOff && lastWaitMs < m_policy.backOffBelowWaitMs) {
        badFrames = 0;
        const std::uint32_t sinceLast = now - m_lastBackOffMs;
        m_lastBackOffMs = now;
        if (sinceLast < kBackOffSpacingMs) m_steps.BandwidthStep();
    }
}

void CCaptureWorker::OnBadFrame(BadFrame kind, int& badFrames, int& emptyTurns, int completedBuffer,
                                int nextBuffer, int lastWaitMs) {
    CCameraBase& cam = m_camera;
    const BadFrameRule& rule = kind == BadFrame::Marks   ? m_policy.marks
                               : kind == BadFrame::Short ? m_policy.shortFrame
                                                         : m_policy.empty;
    if (rule.countsDropped) ++cam.m_droppedFrames;
    if (kind != BadFrame::Empty) emptyTurns = 0;
    if (rule.recovers) BackOff(badFrames, lastWaitMs);
    const BadCountStep step = StepAt(rule, badFrames);
    if (step == BadCountStep::Nudge) m_steps.NudgeAfterBadFrames(kind);
    const bool restartFirst = !rule.recovers || rule.restartsFirst;
    const auto restart = [&] {
        m_steps.RestartAfterBadFrames(kind);
        badFrames = 0;
    };
    if (step == BadCountStep::Restart && restartFirst) restart();
    if (kind != BadFrame::Empty) m_steps.AfterBadFrame(badFrames);
    if (!rule.recovers) {
        BeginAll(completedBuffer);
        return;
    }
    ResetEndPoint();
    // The device reset of a restart ends the transfers: they are begun again after it.
    if (step == BadCountStep::Restart && !restartFirst) restart();
    // Back in step with the device: every slot ends (what is left of the bad frame and what
    // the other buffer had of the next one are thrown away) and is begun again, the buffer the
    // next frame goes to first.
    FinishAll(kResyncWaitMs);
    BeginEvery(nextBuffer);
}

void CCaptureWorker::Drain(bool snap) {
    CCameraBase& cam = m_camera;
    cam.m_isCapturing = false;
    cam.m_droppedFrames = 0;
    if (!cam.m_sensorClockStopped && cam.m_isOpen) m_steps.SensorStandby();
    cam.StopUSBStreaming();
    ResetEndPoint();
    // Also on the early models, whose own stop keeps the ring: a frame kept past the stop
    // would be copied by GetImage into the next region's geometry.
    if (!snap) cam.m_frameRing->Clear();
    Bulk().Abort();
    FinishAll(kDrainWaitMs);
    if (!snap) StopAutoExp();
}

void CCaptureWorker::HandOverToAutoExp(const unsigned char* frame) {
    if (!m_autoExpWanted) return;
    std::lock_guard lock(m_autoExpMutex);
    if (!m_autoExpWanted || m_autoExpStop) return;
    std::memcpy(m_autoExpFrame, frame, static_cast<std::size_t>(m_layout.bytes));
    m_autoExpReady = true;
    m_autoExpWanted = false;
    m_autoExpChanged.notify_all();
}

unsigned char* CCaptureWorker::TakeFrameForAutoExp() {
    std::unique_lock lock(m_autoExpMutex);
    m_autoExpReady = false;
    m_autoExpWanted = true;
    platform::clock::WaitFor(m_autoExpChanged, lock, kAutoExpFrameWait,
                             [this] { return m_autoExpReady || m_autoExpStop; });
    m_autoExpWanted = false;
    return m_autoExpReady && !m_autoExpStop ? m_autoExpFrame.get() : nullptr;
}

void CCaptureWorker::StopAutoExp() {
    {
        std::lock_guard lock(m_autoExpMutex);
        m_autoExpStop = true;
    }
    m_autoExpChanged.notify_all();
    m_autoExpThread.Join();
}

bool CCaptureWorker::AutoExpRunning() const {
    return m_camera.m_isCapturing && !m_autoExpStop;
}

// One such thread serves every model for the whole capture, and the stop ends it and waits
// for it, also on the S030 and S035, whose own design starts a thread for one pass whenever
// frames times their wait pass 200 ms: a thread that nobody waits for could outlive its
// camera. The passes follow the clock rather than the frames, which for frames shorter than
// the period comes to the same; each model's period, gates and white-balance cadence are its
// table's.
void CCaptureWorker::AutoExpThreadProc() {
    CCameraBase& cam = m_camera;
    const std::int64_t frameUs = m_steps.FrameTimeUs();
    // Sleeps in slices, ending at once when the capture or this thread is stopped.
    const auto pause = [this](std::int64_t ms) {
        for (std::int64_t slept = 0; slept < ms && AutoExpRunning(); slept += kSleepSliceMs)
            Sleep(static_cast<std::uint32_t>(kSleepSliceMs));
        return AutoExpRunning();
    };
    const AutoExposureSchedule& schedule = m_policy.autoExposure;
    if (!pause(schedule.firstPassMs)) return;
    int whiteBalancePass = 0;
    while (AutoExpRunning()) {
        const bool shortFrame =
            !schedule.gatesFrameTime || frameUs < static_cast<std::int64_t>(schedule.threadBelowUs);
        const bool passes = schedule.passesInLongExposure || !cam.m_longExposure;
        if (cam.m_exposureUs < schedule.threadBelowUs && shortFrame && passes) {
            const bool exposureGain = cam.m_autoExp || cam.m_autoGain;
            bool whiteBalance = false;
            if (cam.m_autoWB && ++whiteBalancePass >= schedule.whiteBalanceEvery) {
                whiteBalancePass = 0;
                whiteBalance = cam.m_isColor && !cam.m_output16Bits;
            }
            if (exposureGain || whiteBalance) {
                if (unsigned char* frame = TakeFrameForAutoExp()) {
                    if (exposureGain) cam.AutoExpGain(frame);
                    if (whiteBalance) m_steps.AutoWhiteBalance(frame);
                }
            }
        }
        m_steps.AfterAutoExposurePass();
        pause(schedule.periodMs);
    }
}

}  // namespace family
