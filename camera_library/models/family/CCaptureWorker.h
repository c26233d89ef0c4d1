#pragma once
// The capture worker and the auto-exposure thread of the model family, written once; a
// model's frame format (FrameFormat) and its steps and policy (WorkerSteps) are what differ.
//
// The worker keeps every chunk of a frame queued on the bulk endpoint. With two buffers both
// are queued, one behind the other: when a frame completes, the next one's transfers are
// already waiting, and the completed buffer is queued again once its frame has been judged and
// handed on. So a worker that is held up for less than a frame loses nothing; with one, a frame's
// chunks are queued again only after it has been judged and handed on. A frame is handed to the
// frame ring by exchanging its buffer for the ring's free slot, not copied; the transfers are
// then begun on the memory the slot gave back. It checks each frame by its
// format, queues good frames in the camera's frame ring, counts what it drops, lowers the bandwidth
// when bad frames keep coming with automatic bandwidth on, nudges or restarts the sensor at the bad
// counts the model's policy names, resets the device after so many turns in a row without a byte
// (reconnecting it first when the model says the device may be gone and it no longer answers), and
// in single-exposure mode ends after one frame (or too many bad ones).
//
// The auto-exposure thread steps exposure, gain and white balance while frames are short; it
// measures a completed frame that the worker copies for it on request (about ten times a
// second), never a buffer being filled. Long frames are measured by the worker itself.
//
// Waits: a transfer wait runs out on the process's clock (platform/clock), so a test that
// holds the clock still sees that only the stop, never a timeout, ended a wait; the
// auto-exposure thread's wait for a frame runs out on it too where the clock times waits (a
// paced simulated bus that stands while the host works).
//
// Scheduling: the worker serves the thread that reads its frames, so it runs one real-time
// priority above that reader (priority inheritance: a reader at real-time priority must not
// wait for a worker that waits for a processor behind it), and at normal scheduling while the
// reader runs normally. It takes that class from the reader itself: each frame read looks at the
// reader's scheduling (FollowReader, a cheap look) and changes the worker's only when it differs
// from what the worker was last given; the transfers' completion thread is asked for the same
// (platform/usb/completion_priority.h). Where real-time is switched off or not permitted,
// nothing changes. The auto-exposure thread always runs normally: it is not on the frame's way.
//
// Stopping: the owner clears m_isCapturing and calls Join, which aborts the endpoint's
// transfers until the worker has seen the flag, so no wait (up to several seconds for long
// exposures) delays it; the worker stops and joins the auto-exposure thread before it ends.
// The device object is read and replaced (reconnection) under m_usbLock. Nothing is allocated
// per frame.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/CCameraBase.h"
#include "core/ZeroedBuffer.h"
#include "models/family/FrameFormat.h"
#include "models/family/WorkerPolicy.h"
#include "models/family/WorkerSteps.h"
#include "platform/thread.h"
#include "platform/usb/completion_priority.h"
#include "platform/usb/device.h"

namespace family {

// Sleeps `ms` in short slices on the process's clock: true once they have passed, false as
// soon as the camera's capture flag clears (or `more` says no, when given).
bool SleepWhileCapturing(const CCameraBase& camera, std::int64_t ms);

class CCaptureWorker {
  public:
    CCaptureWorker(CCameraBase& camera, WorkerSteps& steps, ClassValues& values,
                   const FrameFormat& format, const WorkerPolicy& policy);
    ~CCaptureWorker();
    CCaptureWorker(const CCaptureWorker&) = delete;
    CCaptureWorker& operator=(const CCaptureWorker&) = delete;

    // Starts CaptureThreadProc for the capture the camera's fields describe (m_snapMode).
    // False when no thread could be started. A worker that ran before must be joined.
    bool Start();
    // Waits until the worker has ended, waking its transfer waits while it runs. The caller
    // has cleared m_isCapturing, or the worker ends by itself (single exposure, a device
    // that could not be reconnected).
    void Join();

    // Whether a frame of that many bytes can be streamed: it has a layout of whole transfers
    // (room for its marks, whole words, no more chunks than slots) that the buffers hold.
    bool FrameFits(std::int64_t frameBytes) const;

    // Called by the frame read on the reader's thread: gives the worker (and the completion
    // thread) the reader's real-time priority plus one, or normal scheduling for a normal
    // reader, when that differs from what they were last given. Nothing is allocated.
    void FollowReader();

  private:
    // How a turn without a byte ended: go on, go on with every chunk queued again, or end.
    enum class Turn { Next, Requeued, Stop };

    void CaptureThreadProc();
    // The start sequence: the sensor in standby, the frame's layout, the auto-exposure thread
    // (video mode), the stream and the sensor started, every chunk queued. False when no frame
    // of the current geometry fits the buffers.
    bool BeginStream(bool snap);
    void AutoExpThreadProc();

    // The bulk endpoint of the camera's device object, read under m_usbLock.
    platform::usb::BulkInEndpoint& Bulk();
    void AbortTransfers();
    // The transfer slots of m_usbBuffer[buffer]: slot i takes chunk i of the frame.
    platform::usb::Transfer* Slots(int buffer);
    // Begins every chunk of m_usbBuffer[buffer] on its slots.
    void BeginAll(int buffer);
    // Begins every chunk of every buffer, `first` first (the one the next turn waits for).
    void BeginEvery(int first);
    // Waits for slot's transfer up to ms on the process's clock.
    bool WaitForChunk(platform::usb::Transfer& slot, int ms);
    void ResetEndPoint();

    void HandOverToAutoExp(const unsigned char* frame);
    unsigned char* TakeFrameForAutoExp();
    void StopAutoExp();
    bool AutoExpRunning() const;
    // Whether this turn's frame gets the auto exposure on the worker (long exposures), which
    // reads the frame after it is queued.
    bool InlineAutoExposureRuns(int completedBuffer, std::int64_t frameUs) const;
    void InlineAutoExposure(unsigned char* frame);
    Turn EmptyTurn(int& emptyTurns, int& badFrames, int nextBuffer);
    // The device no longer answers: a new device object on the same ordinal. False when it
    // could not be opened again (the worker then ends).
    bool Reconnect(int nextBuffer);
    // Every slot of every buffer ends: waited for a moment, the endpoint aborted when that
    // fails.
    void FinishAll(int waitMs);
    // A frame that failed its check (the bad count already counts it), by the policy's rule
    // of its kind; `lastWaitMs` is how long its last chunk was waited for.
    void OnBadFrame(BadFrame kind, int& badFrames, int& emptyTurns, int completedBuffer,
                    int nextBuffer, int lastWaitMs);
    void BackOff(int& badFrames, int lastWaitMs);
    void Drain(bool snap);

    CCameraBase& m_camera;
    WorkerSteps& m_steps;
    ClassValues& m_values;
    const FrameFormat& m_format;
    const WorkerPolicy& m_policy;

    // m_usbBuffer[0] only, or both in turn (each with slots of its own, so that both stay
    // queued).
    const int m_buffers;
    std::unique_ptr<platform::usb::Transfer[]> m_slots;  // m_format.slots per buffer
    FrameLayout m_layout;
    std::uint32_t m_lastBackOffMs = 0;
    std::uint32_t m_autoBandwidthOnMs = 0;

    // The frame handed to the auto-exposure thread.
    ZeroedBuffer<unsigned char> m_autoExpFrame;
    std::mutex m_autoExpMutex;
    std::condition_variable m_autoExpChanged;
    std::atomic<bool> m_autoExpWanted{false};
    std::atomic<bool> m_autoExpStop{false};
    bool m_autoExpReady = false;

    // What FollowReader last gave the worker (0: normal scheduling). Changed under
    // m_classLock, which also keeps a start of the thread from meeting a change of its class.
    std::mutex m_classLock;
    std::atomic<int> m_givenPriority{0};
    platform::usb::CompletionPriority m_completionPriority;

    platform::Thread m_autoExpThread;
    platform::Thread m_thread;  // last: joined before anything above goes
};

}  // namespace family
