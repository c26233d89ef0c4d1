#pragma once
// The capture worker and the auto-exposure thread of the USB3 FPGA models, written once for
// the family; a model's own steps come through usb3::SensorSteps.
//
// The worker keeps every chunk of a frame queued on the bulk endpoint, two frame buffers in
// turn: while the chunks of one buffer are finished, each slot is at once begun again on the
// same chunk of the other, so the endpoint never idles. It checks each frame's marks, queues
// good frames in the camera's frame ring, counts what it drops, lowers the bandwidth when bad
// frames keep coming with automatic bandwidth on, resets the device after four turns in a row
// without a byte, and in single-exposure mode ends after one frame (or too many bad ones).
//
// The auto-exposure thread steps exposure, gain and white balance while frames are short; it
// measures a completed frame that the worker copies for it on request (about ten times a
// second), never a buffer being filled. Long frames are measured by the worker itself.
//
// Stopping: the owner clears m_isCapturing and calls Join, which aborts the endpoint's
// transfers until the worker has seen the flag, so no wait (up to several seconds for long
// exposures) delays it; the worker joins the auto-exposure thread before it ends. Nothing is
// allocated per frame.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/CCameraBase.h"
#include "core/ZeroedBuffer.h"
#include "models/usb3/Usb3Frame.h"
#include "models/usb3/Usb3Model.h"
#include "platform/thread.h"
#include "platform/usb/device.h"

namespace usb3 {

// Time limit of the wait for the first chunk of a frame.
std::int64_t FirstChunkWaitMs(std::uint64_t exposureUs, std::int64_t frameUs);

}  // namespace usb3

class CUsb3CaptureWorker {
  public:
    CUsb3CaptureWorker(CCameraBase& camera, usb3::SensorSteps& steps, usb3::ClassValues& values);
    ~CUsb3CaptureWorker();
    CUsb3CaptureWorker(const CUsb3CaptureWorker&) = delete;
    CUsb3CaptureWorker& operator=(const CUsb3CaptureWorker&) = delete;

    // Starts CaptureThreadProc for the capture the camera's fields describe (m_snapMode).
    // False when no thread could be started. A worker that ran before must be joined.
    bool Start();
    // Waits until the worker has ended, waking its transfer waits while it runs. The caller
    // has cleared m_isCapturing, or the worker ends by itself (single exposure).
    void Join();

  private:
    void CaptureThreadProc();
    // The start sequence: the sensor in standby, the frame's layout, the auto-exposure thread
    // (video mode), the stream and the sensor started, every chunk queued. False when no frame
    // of the current geometry fits the buffers.
    bool BeginStream(bool snap);
    void AutoExpThreadProc();

    platform::usb::BulkInEndpoint& Bulk();
    void AbortTransfers();
    // Begins chunk i of `buffer` on slot i, for every chunk of the frame.
    void BeginAll(unsigned char* buffer);
    void ResetEndPoint();
    // Returns true once `ms` have passed, false as soon as the capture flag clears.
    bool SleepWhileCapturing(int ms);

    void HandOverToAutoExp(const unsigned char* frame);
    unsigned char* TakeFrameForAutoExp();
    void StopAutoExp();
    void InlineAutoExposure(unsigned char* frame, std::int64_t frameUs);
    void EmptyTurn(int& emptyTurns, int& badFrames);
    void BadFrame(int& badFrames, int& emptyTurns, unsigned char* nextBuffer);
    void Drain(bool snap);

    CCameraBase& m_camera;
    usb3::SensorSteps& m_steps;
    usb3::ClassValues& m_values;

    std::unique_ptr<platform::usb::Transfer[]> m_slots;
    usb3::FrameLayout m_layout;
    std::uint32_t m_lastBackOffMs = 0;
    std::uint32_t m_autoBandwidthOnMs = 0;

    // The frame handed to the auto-exposure thread.
    ZeroedBuffer<unsigned char> m_autoExpFrame;
    std::mutex m_autoExpMutex;
    std::condition_variable m_autoExpChanged;
    std::atomic<bool> m_autoExpWanted{false};
    bool m_autoExpReady = false;
    bool m_autoExpStop = false;

    platform::Thread m_autoExpThread;
    platform::Thread m_thread;  // last: joined before anything above goes
};
