/*
 * Holds a camera's device controls and the state other threads read from it. Gain and flip are
 * written through to the Duvix device and mirrored in members. Club areas, check points and the
 * white-number copy sit under m_areaLock. PairCameras shares one side-results block between two
 * cameras and links them as partners. TrackingStateLock takes one or both cameras' tracking locks
 * together, so two threads locking the same pair from opposite ends cannot deadlock.
 */
#include "camera/main_camera.h"

#include <ocellan/Ocellan.h>

#include <algorithm>
#include <iterator>

#include "camera/camera_steps.h"
#include "platform/fs.h"

// Each camera starts with the untracked steps until an owner gives it steps of its own.
CMainCamera::CMainCamera() : m_steps(&UntrackedSteps()) {}

CMainCamera::~CMainCamera() {
    EndCaptureLoopForGood();
}

int CMainCamera::GetGain() {
    std::int32_t value = 0;
    Duvix_BOOL isAuto = Duvix_FALSE;
    // Reads the device's current gain, which may differ from m_gain while auto gain is on; the
    // auto flag is read and ignored.
    DuvixGetControlValue(m_cameraIndex, Duvix_GAIN, &value, &isAuto);
    return value;
}

void CMainCamera::SetGain(int gain) {
    m_gain = gain;
    // With auto gain on, the device's maximum gain for auto exposure is set to 480 and the gain is
    // passed with auto enabled.
    if (m_autoGain == 1) {
        DuvixSetControlValue(m_cameraIndex, Duvix_AUTOEXPMAXGAIN, 480, Duvix_TRUE);
        DuvixSetControlValue(m_cameraIndex, Duvix_GAIN, gain, Duvix_TRUE);
    } else {
        DuvixSetControlValue(m_cameraIndex, Duvix_GAIN, gain, Duvix_FALSE);
    }
}

namespace {

int FlipControlValue(int vflip, int hflip) {
    // Both flips share one device control: vertical adds 2 and horizontal adds 1, so vflip 1 with
    // hflip 0 gives 2, and both give 3.
    return (vflip != 0 ? 2 : 0) + (hflip != 0 ? 1 : 0);
}

}  // namespace

void CMainCamera::SetVFlip(int flip) {
    m_vflip = flip;
    // The stored horizontal flip is sent along, so setting one flip keeps the other.
    DuvixSetControlValue(m_cameraIndex, Duvix_FLIP, FlipControlValue(m_vflip, m_hflip),
                         Duvix_FALSE);
}

void CMainCamera::SetHFlip(int flip) {
    m_hflip = flip;
    DuvixSetControlValue(m_cameraIndex, Duvix_FLIP, FlipControlValue(m_vflip, m_hflip),
                         Duvix_FALSE);
}

namespace {

// The pair of m_clubAreas that holds the club type's area; -1 for a value that names none.
int AreaPairOf(int clubType) {
    switch (clubType) {
        case CLUB_DRIVER:
            return 0;
        case CLUB_IRON:
            return 1;
        case CLUB_ROUGH:
            return 2;
        case CLUB_BUNKER:
            return 3;
        case CLUB_PUTTER:
            return 4;
        default:
            return -1;
    }
}

}  // namespace

CRectT CMainCamera::GetAreaRect(int clubType) {
    // CLUB_CURRENT resolves to the camera's own club type; a type that names no pair falls back to
    // the putter's.
    if (clubType == CLUB_CURRENT) clubType = m_clubType;
    int pair = AreaPairOf(clubType);
    if (pair < 0) pair = AreaPairOf(CLUB_PUTTER);
    // Index 1 of the pair is used while m_roiMoved is set, index 0 otherwise.
    const int which = m_roiMoved ? 1 : 0;
    std::lock_guard lock(m_areaLock);
    const CRectT& area = m_clubAreas[pair][which];
    // The copy is made under the lock, so the caller never holds a reference into the guarded
    // array.
    return CRectT(area.m_x, area.m_y, area.m_width, area.m_height);
}

CRectT* CMainCamera::ClubAreaAsSetUp(int clubType) {
    // Unlike GetAreaRect, a type that names no pair gives null, and the setters below then change
    // nothing. Only index 0 is edited, and the caller must hold m_areaLock.
    const int pair = AreaPairOf(clubType == CLUB_CURRENT ? m_clubType.load() : clubType);
    return pair < 0 ? nullptr : &m_clubAreas[pair][0];
}

void CMainCamera::SetClubAreaOrigin(int clubType, int x, int y) {
    std::lock_guard lock(m_areaLock);
    if (CRectT* area = ClubAreaAsSetUp(clubType)) {
        area->m_x = x;
        area->m_y = y;
    }
}

void CMainCamera::SetClubAreaSize(int clubType, int width, int height) {
    std::lock_guard lock(m_areaLock);
    if (CRectT* area = ClubAreaAsSetUp(clubType)) {
        area->m_width = width;
        area->m_height = height;
    }
}

void CMainCamera::ResetClubArea(int clubType) {
    std::lock_guard lock(m_areaLock);
    if (CRectT* area = ClubAreaAsSetUp(clubType)) area->Set(0, 0, 0, 0);
}

std::shared_ptr<SideShotBlock> CMainCamera::SideResults() const {
    std::lock_guard lock(m_pairLock);
    return m_sideResults;
}

void PairCameras(CMainCamera& main, CMainCamera& side,
                 const std::shared_ptr<SideShotBlock>& sideResults) {
    // Each camera's own pair lock guards its pointer; the two locks are taken one after the other,
    // never together.
    for (CMainCamera* camera : {&main, &side}) {
        std::lock_guard lock(camera->m_pairLock);
        camera->m_sideResults = sideResults;
    }
    main.m_partnerCamera = &side;
    side.m_partnerCamera = &main;
}

TrackingStateLock::TrackingStateLock(CMainCamera& camera)
    : m_partner(camera.m_partnerCamera), m_first(camera.m_trackingLock, std::defer_lock) {
    // Without a partner, or paired with itself, only the own lock is taken, and a null m_partner
    // marks m_second as empty.
    if (!m_partner || m_partner == &camera) {
        m_partner = nullptr;
        m_first.lock();
        return;
    }
    m_second = std::unique_lock(m_partner->m_trackingLock, std::defer_lock);
    // std::lock takes both locks in an order that cannot deadlock, whichever camera another thread
    // starts from.
    std::lock(m_first, m_second);
}

TrackingStateLock::TrackingStateLock(CMainCamera& first, CMainCamera& second)
    : m_partner(&second),
      m_first(first.m_trackingLock, std::defer_lock),
      m_second(second.m_trackingLock, std::defer_lock) {
    std::lock(m_first, m_second);
}

CMainCamera::CheckPoints CMainCamera::GetCheckPoints() const {
    std::lock_guard lock(m_areaLock);
    return m_checkPoints;
}

void CMainCamera::SetCheckPointRects(const CheckPoints& points) {
    std::lock_guard lock(m_areaLock);
    // Only the upper and lower rectangles are replaced; the other members of m_checkPoints keep
    // their values.
    std::copy(std::begin(points.upperRects), std::end(points.upperRects), m_checkPoints.upperRects);
    std::copy(std::begin(points.lowerRects), std::end(points.lowerRects), m_checkPoints.lowerRects);
}

CWhiteNum CMainCamera::WhiteNumCopy() const {
    std::lock_guard lock(m_areaLock);
    return m_whiteNum;
}

std::size_t CMainCamera::FrameBytes() const {
    // The product is taken in size_t, so 640 x 480 gives 307200 without risk of int overflow.
    return static_cast<std::size_t>(m_bufferWidth) * static_cast<std::size_t>(m_bufferHeight);
}

std::string CMainCamera::SettingsPath() const {
    return platform::fs::JoinPath({m_workDir, m_settingFile});
}

void CMainCamera::NotifyLoopState() {
    // Taken and released so that a waiter between its test and its wait cannot miss this.
    { std::lock_guard lock(m_loopStateMutex); }
    m_loopStateChanged.notify_all();
}

bool CMainCamera::LoopRunning() const {
    // A thread that has ended but is not yet joined counts as not running.
    return m_captureThread.Joinable() && !m_captureThread.Ended();
}
