// Opening a camera object's camera through the camera library, reopening it, pausing and
// stopping its capture loop.
#include <ocellan/Ocellan.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "camera/camera_steps.h"
#include "camera/main_camera.h"
#include "client/client_transport.h"
#include "common/sensor_helpers.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/file_replace.h"
#include "platform/timeout.h"

namespace dl = platform::debug_log;

const CMainCamera::CameraRole CMainCamera::kMainRole = {
    "Grelva Omk136MC-A",
    "./setting.bmp",
    "setting_top.ini",
    true,
    true,
    1,
    "TopMain capture",
    "-> SetThreadAffinityMask Main - error <-\n"};

const CMainCamera::CameraRole CMainCamera::kSideRole = {
    "Grelva Omk136MC-B",
    "./setting_side.bmp",
    "setting_top_side.ini",
    false,
    false,
    2,
    "TopSide capture",
    "-> SetThreadAffinityMask Side - error <-\n"};

namespace {

// How often Stop and a failed open look at the capturing flag while the loop winds down.
constexpr auto kCloseWaitStep = std::chrono::milliseconds(100);

// A distinct, nonzero number for every capture thread the process starts.
std::atomic<std::uint32_t> g_nextCaptureThreadId{1};

// Copies text into a fixed path member, cut to fit and always terminated.
template <std::size_t N>
void CopyBounded(char (&out)[N], const char* text) {
    std::snprintf(out, N, "%s", text ? text : "");
}

}  // namespace

bool CMainCamera::Open(const char* workDir, int sensorType) {
    return OpenAs(kMainRole, workDir, sensorType);
}

bool CSideCamera::Open(const char* workDir, int sensorType) {
    return OpenAs(kSideRole, workDir, sensorType);
}

bool CMainCamera::OpenAs(const CameraRole& role, const char* workDir, int sensorType) {
    // One object never runs two loops, and an open must not wait without limit for one that
    // did not end: a reopen runs on the user-interface thread. The camera stays failed.
    if (m_captureThread.Joinable() && !EndLoopOfLastOpen(kBriefStopBoundMs, 0)) {
        dl::Printf(
            "-> CMainCamera::Open - SensorType (%d) : (m_cameraIndex-%d) - the capture loop of "
            "the last open still runs, the camera is not opened <-\n",
            m_sensorType.load(), m_cameraIndex.load());
        return false;
    }

    // The role's detection parameters. The buffers keep the region size of the first open,
    // so a role that needs another size is refused before anything changes.
    CWhiteNum parameters = m_whiteNum;
    parameters.SetDefaults(sensorType);
    const int width = parameters.m_roiWidth;
    const int height = parameters.m_roiHeight;
    if (width <= 0 || height <= 0 ||
        (m_frame && (width != m_bufferWidth || height != m_bufferHeight))) {
        dl::Printf("-> CMainCamera::Open - region %d x %d does not fit the buffers %d x %d <-\n",
                   width, height, m_bufferWidth, m_bufferHeight);
        return false;
    }
    m_sensorType = sensorType;
    {
        // The click helpers may copy the parameters on another thread meanwhile.
        std::lock_guard lock(m_areaLock);
        m_whiteNum = parameters;
    }
    m_exposure = parameters.m_defaultExposure;
    m_gamma = parameters.m_defaultGamma;

    // Buffers and reference image once per object: a later open reuses them, which is why a
    // role of another region size was refused above.
    if (!m_frame) {
        if (!AllocateBuffers(width, height)) {
            dl::Output("-> CMainCamera::Open - no memory for the frame buffers <-\n");
            return false;
        }
        ReadReferenceImage(role.referenceImage);
        ClearBuffers();
    }

    // Where the role's settings are read from and saved to, by this open and every later save.
    CopyBounded(m_workDir, workDir);
    CopyBounded(m_settingFile, role.settingFile);

    // Before any camera is looked for, so the client finds the block without cameras too.
    if (role.createsClientSharedMemory) CreateClientSharedMemory();

    // The stored settings over the role's defaults, before the stream is set up from them; then
    // the check points start again unlit, the upper ones laid out anew, the lower ones kept.
    LoadSettings();
    m_steps->ResetCheckLights(*this);

    // The first of the listed cameras that is the role's model; with none, the open fails and
    // the camera stays closed.
    const int count = DuvixGetNumOfConnectedCameras();
    if (count < 1) return FailOpen();
    m_cameraIndex = FindCamera(role, count);
    if (m_cameraIndex == -1) return FailOpen();
    if (DuvixOpenCamera(m_cameraIndex) != Duvix_OK) return FailOpen();

    // The stream set up from the loaded settings and started: the loop reads only while it runs.
    StartStreaming();

    // Set before the thread starts, so that its first look does not end the loop.
    m_runCapture = 1;
    return StartCaptureThread(role);
}

bool CMainCamera::AllocateBuffers(int width, int height) {
    const std::size_t frame = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    auto allocate = [](std::size_t bytes) {
        return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[bytes]());
    };
    m_frame = allocate(frame);
    m_burstFrames = allocate(frame * kBurstFrames);
    for (auto& buffer : m_prevFrames) buffer = allocate(frame);
    for (auto& buffer : m_workFrames) buffer = allocate(frame);
    m_referenceImage = allocate(frame);
    m_spareFrame = allocate(frame);
    // Without the memory a shot writes its files at once.
    m_shotStore.Make(frame);

    bool complete = m_frame && m_burstFrames && m_referenceImage && m_spareFrame &&
                    (m_frameSnapshot.Allocated() || m_frameSnapshot.Allocate(frame));
    for (auto& buffer : m_prevFrames) complete = complete && buffer;
    for (auto& buffer : m_workFrames) complete = complete && buffer;
    if (!complete) {
        m_frame.reset();  // the next open tries again from the start
        return false;
    }
    m_bufferWidth = width;
    m_bufferHeight = height;
    return true;
}

void CMainCamera::ReadReferenceImage(const char* file) {
    // Raw W x H bytes without a header; a missing or short file leaves the rest zero.
    std::string bytes;
    std::error_code error;
    if (!platform::ReadWholeFile(file, bytes, error)) {
        ReportNotReadable(file, error);
        return;
    }
    std::memcpy(m_referenceImage.get(), bytes.data(), std::min(bytes.size(), FrameBytes()));
}

int CMainCamera::FindCamera(const CameraRole& role, int count) {
    int found = -1;
    for (int index = 0; index < 2; ++index) {
        // Zeroed, so a failed query logs an empty record and never matches.
        _Duvix_CAMERA_INFO info{};
        const bool queried = DuvixGetCameraProperty(&info, index) == Duvix_OK;
        const void* end = std::memchr(info.Name, '\0', sizeof info.Name);
        const int nameLength = end ? static_cast<int>(static_cast<const char*>(end) - info.Name)
                                   : static_cast<int>(sizeof info.Name);
        if (role.propertyLineHasCount) {
            dl::Printf("-> CameraProperty : %.*s , cameraIndex : %d, numDevices : %d <-\n",
                       nameLength, info.Name, static_cast<int>(info.CameraIndex), count);
        } else {
            dl::Printf("-> CameraProperty : %.*s , cameraIndex : %d <-\n", nameLength, info.Name,
                       static_cast<int>(info.CameraIndex));
        }
        const bool matches = queried && nameLength < static_cast<int>(sizeof info.Name) &&
                             std::strcmp(info.Name, role.modelName) == 0;
        if (matches && found == -1) found = index;
    }
    return found;
}

void CMainCamera::StartStreaming() {
    const int index = m_cameraIndex;
    DuvixSetROIFormat(index, m_whiteNum.m_roiWidth, m_whiteNum.m_roiHeight, 1, IMG_Y8);

    DuvixSetControlValue(index, Duvix_BANDWIDTH, 100, Duvix_FALSE);
    DuvixSetControlValue(index, Duvix_WB_R, 50, Duvix_FALSE);
    DuvixSetControlValue(index, Duvix_WB_B, 50, Duvix_FALSE);
    DuvixSetControlValue(index, Duvix_BRIGHTNESS, 10, Duvix_FALSE);
    DuvixSetControlValue(index, Duvix_HIGHSPEEDMODE, 1, Duvix_FALSE);
    DuvixSetControlValue(index, Duvix_BRIGHTNESS, 70, Duvix_FALSE);

    m_roiMoved = 0;
    DuvixSetStartPos(index, m_whiteNum.m_roiX + m_cameraPosition.x,
                     m_whiteNum.m_roiY + m_cameraPosition.y);

    // The camera always runs unflipped, whatever the settings file said.
    m_vflip = 0;
    m_hflip = 0;
    DuvixSetControlValue(index, Duvix_EXPOSURE, m_exposure, Duvix_FALSE);
    SetGain(m_gain);
    DuvixSetControlValue(index, Duvix_GAMMA, m_gamma, Duvix_FALSE);
    SetVFlip(m_vflip);
    SetHFlip(m_hflip);

    // A new stream: a fault of the old one is over.
    m_readFault = false;
    m_isCapturing = 1;
    DuvixStartVideoCapture(index);
}

bool CMainCamera::StartCaptureThread(const CameraRole& role) {
    // Pinned to the top processors, one each, so that both cameras keep their frame rate; a
    // machine with fewer than two has no processor to spare and leaves them unpinned.
    const unsigned processors = GetProcessorCount();
    std::optional<platform::ProcessorMask> affinity;
    if (processors >= 2)
        affinity =
            platform::ProcessorMask::Single(static_cast<int>(processors) - role.processorFromTop);

    const platform::ThreadStart started = m_captureThread.Start(
        platform::ThreadSettings(role.threadName, platform::ThreadPriority::kTimeCritical,
                                 affinity),
        [this] { CaptureLoop(this); });
    if (!started.started) {
        // Nothing would ever close the camera or clear the flag that Stop waits on.
        dl::Printf("-> CMainCamera::Open - capture thread not started (%s) <-\n",
                   started.error.message().c_str());
        DuvixCloseCamera(m_cameraIndex);
        m_isCapturing = 0;
        return FailOpen();
    }
    m_captureThreadId = g_nextCaptureThreadId.fetch_add(1);
    m_loopWaitedMs = 0;
    if (!started.affinityApplied) dl::Output(role.affinityError);
    return true;
}

bool CMainCamera::FailOpen() {
    m_runCapture = 0;
    WaitForCameraClosed();
    SaveSettings();
    return false;
}

bool CMainCamera::Reopen(bool countRetry) {
    if (countRetry) {
        if (m_reopenCount >= kMaxReopenRetries) return false;
        ++m_reopenCount;
    }
    // A block that could not be made before may be possible now: shots flow from then on.
    if (m_sensorType == SENSOR_TOP_MAIN) CreateClientSharedMemory();
    if (m_cameraIndex == -1) return false;
    if (DuvixOpenCamera(m_cameraIndex) != Duvix_OK) return false;
    StartStreaming();
    m_isPaused = 0;
    m_status = 0;
    m_runCapture = 1;
    return true;
}

void CMainCamera::Stop() {
    StopWithin(platform::kInfinite, LoopWaitLeft());
}

void CMainCamera::StopBriefly(std::uint32_t boundMs) {
    StopWithin(std::min(boundMs, kBriefStopBoundMs), 0);
}

void CMainCamera::StopWithin(std::uint32_t boundMs, std::uint32_t outlivedMs) {
    // A close that never ends is a hang: past the bound the close goes on without the loop.
    const bool outlivedBefore = m_loopOutlivedStop;
    const std::uint32_t waitMs = LoopWait(boundMs, outlivedMs);
    // A loop only looked at again has been reported already.
    if (!EndLoopOfLastOpen(boundMs, outlivedMs) && !(outlivedBefore && waitMs == 0))
        dl::Printf(
            "-> CMainCamera::Stop - SensorType (%d) : (m_cameraIndex-%d) - the capture loop "
            "did not end within %u ms <-\n",
            m_sensorType.load(), m_cameraIndex.load(), waitMs);
    SaveSettings();
}

std::uint32_t CMainCamera::LoopWaitLeft() const {
    if (m_loopStopBoundMs == platform::kInfinite) return platform::kInfinite;
    return m_loopStopBoundMs > m_loopWaitedMs ? m_loopStopBoundMs - m_loopWaitedMs : 0;
}

std::uint32_t CMainCamera::LoopWait(std::uint32_t boundMs, std::uint32_t outlivedMs) const {
    return m_loopOutlivedStop ? outlivedMs : std::min(boundMs, LoopWaitLeft());
}

bool CMainCamera::EndLoopOfLastOpen(std::uint32_t boundMs, std::uint32_t outlivedMs) {
    const std::uint32_t waitMs = LoopWait(boundMs, outlivedMs);
    m_loopOutlivedStop = !EndCaptureLoopWithin(waitMs);
    if (m_loopOutlivedStop && waitMs != platform::kInfinite)
        m_loopWaitedMs = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            std::uint64_t{m_loopWaitedMs} + waitMs, platform::kInfinite - 1));
    return !m_loopOutlivedStop;
}

bool CMainCamera::EndCaptureLoopWithin(std::uint32_t boundMs) {
    m_runCapture = 0;
    if (!m_captureThread.Join(boundMs)) return false;
    WaitForCameraClosed();
    return true;
}

void CMainCamera::EndCaptureLoopForGood() {
    // A loop that has outlived its stop gets one more step, not its whole bound again.
    if (EndLoopOfLastOpen(platform::kInfinite, static_cast<std::uint32_t>(kCloseWaitStep.count())))
        return;
    dl::Printf(
        "-> CMainCamera - SensorType (%d) : (m_cameraIndex-%d) - the capture loop still runs, "
        "the program ends <-\n",
        m_sensorType.load(), m_cameraIndex.load());
    std::fflush(nullptr);
    // Not 0: the object cannot be freed under its loop, and whoever started the program (a
    // test among them) must not take this end for a clean close.
    std::_Exit(kExitCaptureLoopLeftRunning);
}

void CMainCamera::WaitForCameraClosed() {
    std::unique_lock lock(m_loopStateMutex);
    while (m_isCapturing && LoopRunning()) m_loopStateChanged.wait_for(lock, kCloseWaitStep);
    lock.unlock();
    if (m_isCapturing && !LoopRunning()) {
        DuvixCloseCamera(m_cameraIndex);
        m_isCapturing = 0;
    }
}

bool CMainCamera::PauseCapture() {
    m_pauseSeen = 0;
    m_isPaused = 1;
    if (!LoopRunning() || !m_isCapturing) return true;
    // A read in progress ends within its wait; the loop then sees the pause before the next.
    // Held to the window's brief bound: at a long exposure the read's wait comes to hours, and
    // this runs on the user-interface thread. Past it the camera is not taken over, and the
    // operator may ask again.
    const int readWait = GetVideoTimeout();
    const auto limit = std::min({
        std::chrono::milliseconds(readWait < 0 ? 0 : readWait) + kCloseWaitStep,
        std::chrono::milliseconds(m_loopStopBoundMs),
        std::chrono::milliseconds(kBriefStopBoundMs),
    });
    std::unique_lock lock(m_loopStateMutex);
    return m_loopStateChanged.wait_for(
        lock, limit, [&] { return m_pauseSeen || !m_isCapturing || !LoopRunning(); });
}
