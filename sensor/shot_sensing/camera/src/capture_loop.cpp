// The capture loop of a camera object: one frame read at a time, timed, handed to the
// tracking; and the frame reads of the shot analysis.
#include <ocellan/Ocellan.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "camera/camera_steps.h"
#include "camera/main_camera.h"
#include "common/sensor_helpers.h"
#include "platform/clock.h"

namespace {

// While the camera is not streaming for this object the loop only waits; a pinned
// time-critical thread must not spin.
constexpr std::uint32_t kIdleWaitMs = 1;
constexpr std::uint32_t kPausedWaitMs = 10;
// After a failed read whose fault did not end the process (no relauncher could be started): a
// device that is gone fails every read at once, and the loop must not spin on it. The pause is
// taken in steps, so that a stop ends it soon.
constexpr std::uint32_t kFaultBackOffMs = 100;
constexpr std::uint32_t kFaultBackOffStepMs = 10;
// The frame rate is the mean of this many timed reads.
constexpr int kFrameRateReads = 200;

}  // namespace

unsigned CMainCamera::CaptureLoop(CMainCamera* camera) {
    CMainCamera& self = *camera;
    float rateSum = 0.0f;
    int rateCount = 0;

    while (self.m_runCapture) {
        if (!self.m_isCapturing) {
            platform::clock::Sleep(kIdleWaitMs);
            continue;
        }
        if (self.m_isPaused) {
            if (!self.m_pauseSeen) {
                self.m_pauseSeen = 1;
                self.NotifyLoopState();
            }
            platform::clock::Sleep(kPausedWaitMs);
            continue;
        }
        self.ShiftHistory();
        if (!self.m_runCapture) break;
        if (!self.m_isCapturing) continue;

        // Only the read is timed: the wait for the next frame and its copy.
        const bool timed = GetMillisecondClock() == MillisecondClock::kHighResolutionCounter;
        const std::uint32_t start = timed ? GetMilliseconds() : 0;
        const int result =
            DuvixGetVideoData(self.m_cameraIndex, self.m_frame.get(),
                              static_cast<std::int32_t>(self.FrameBytes()), self.GetVideoTimeout());
        if (timed) {
            const float elapsed = static_cast<float>(GetMilliseconds() - start);
            if (elapsed > 0.0f) {
                rateSum += 1000.0f / elapsed;
                if (++rateCount == kFrameRateReads) {
                    self.m_fpsForFrame2Frame = rateSum / static_cast<float>(kFrameRateReads);
                    rateSum = 0.0f;
                    rateCount = 0;
                }
            }
        } else {
            self.m_fpsForFrame2Frame = 0.0f;
        }

        // A read that failed leaves the current frame as it was before the shift.
        if (result != Duvix_OK) self.RestoreCurrentFrame();
        if (!self.m_runCapture) break;
        if (!self.m_isCapturing) continue;

        if (result != Duvix_OK) {
            // A pause that came during the read: the device is being handed over.
            if (self.m_isPaused) continue;
            self.RaiseReadFault();
            self.m_steps->NotifyNotReady(self);
            self.BackOffAfterFault();
            continue;
        }
        self.m_readFault = false;
        self.PublishFrame();
        if (self.m_steps->ProcessFrame(self) == SHOT_LOW_FPS) {
            self.m_steps->NotifyNotReady(self);
            self.m_status = 9;
            self.CameraError(CAMERA_ERROR_FPS);
        } else {
            self.m_steps->CountFrames(self);
        }
    }

    if (self.m_isCapturing) {
        DuvixCloseCamera(self.m_cameraIndex);
        self.m_isCapturing = 0;
    }
    self.NotifyLoopState();
    return 0;
}

void CMainCamera::PublishFrame() {
    if (m_frame) m_frameSnapshot.Publish(m_frame.get());
}

void CMainCamera::ShiftHistory() {
    if (!m_frame) return;
    // The buffers move, not the frames: the current frame's buffer becomes the newest of the
    // history, and the oldest one's takes the next read.
    std::rotate(m_prevFrames.begin(), m_prevFrames.begin() + 1, m_prevFrames.end());
    std::swap(m_prevFrames[kHistoryFrames - 1], m_frame);
    m_frameSnapshot.PrepareWrite(m_frame);
}

void CMainCamera::RestoreCurrentFrame() {
    if (!m_frame) return;
    std::memcpy(m_frame.get(), m_prevFrames[kHistoryFrames - 1].get(), FrameBytes());
}

void CMainCamera::ClearBuffers() {
    if (!m_frame) return;
    const std::size_t bytes = FrameBytes();
    m_frameSnapshot.PrepareWrite(m_frame);
    std::memset(m_frame.get(), 0, bytes);
    std::memset(m_burstFrames.get(), 0, bytes * kBurstFrames);
    for (auto& buffer : m_prevFrames) {
        m_frameSnapshot.PrepareWrite(buffer);
        std::memset(buffer.get(), 0, bytes);
    }
    for (auto& buffer : m_workFrames) std::memset(buffer.get(), 0, bytes);
}

bool CMainCamera::GrabFrame(unsigned char* buffer) {
    if (!m_isCapturing) return true;
    if (m_isPaused) return false;
    if (!buffer) {
        m_frameSnapshot.PrepareWrite(m_frame);
        buffer = m_frame.get();
    }
    if (DuvixGetVideoData(m_cameraIndex, buffer, static_cast<std::int32_t>(FrameBytes()),
                          GetVideoTimeout()) == Duvix_OK) {
        m_readFault = false;
        return true;
    }
    RaiseReadFault();
    BackOffAfterFault();
    return false;
}

void CMainCamera::RaiseReadFault() {
    // A device that is gone fails every read, and the partner wait alone reads up to 202
    // frames a shot: one line and one relaunch per read would flood "camera.txt".
    if (!m_readFault.exchange(true)) CameraError(CAMERA_ERROR_GRAB);
}

bool CMainCamera::CameraMissing() const {
    return !m_isCapturing || !m_runCapture || m_readFault;
}

void CMainCamera::BackOffAfterFault() {
    for (std::uint32_t waited = 0; waited < kFaultBackOffMs && m_runCapture;
         waited += kFaultBackOffStepMs)
        platform::clock::Sleep(kFaultBackOffStepMs);
}

int CMainCamera::GetVideoTimeout() {
    const int index = m_cameraIndex;
    if (index == -1) return -1;
    std::int32_t exposure = 0;
    Duvix_BOOL isAuto = Duvix_FALSE;
    DuvixGetControlValue(index, Duvix_EXPOSURE, &exposure, &isAuto);
    // In 64 bits and capped: a huge exposure must not wrap round into a short or negative wait.
    const std::int64_t wait = std::int64_t{20} * exposure + 5000;
    return static_cast<int>(std::clamp<std::int64_t>(wait, 0, INT_MAX));
}
