#include "shot_sensing/camera_pair.h"

#include <optional>
#include <system_error>

#include "common/sensor_helpers.h"
#include "platform/clock.h"
#include "platform/file_replace.h"
#include "platform/fs.h"
#include "shot_sensing/shot_road_steps.h"

namespace {

constexpr std::uint64_t kDriverClubNumber = 0;
constexpr std::uint64_t kLastIronClubNumber = 11;
constexpr std::uint64_t kPutterClubNumber = 12;

// The club type of a club number from the golf client, or nothing for a number that names
// none. Taken as unsigned, so that a negative number names none either.
std::optional<int> ClubTypeOfNumber(std::int64_t clubNumber) {
    const auto number = static_cast<std::uint64_t>(clubNumber);
    if (number == kDriverClubNumber) return CLUB_DRIVER;
    if (number <= kLastIronClubNumber) return CLUB_IRON;
    if (number == kPutterClubNumber) return CLUB_PUTTER;
    return std::nullopt;
}

}  // namespace

CameraPair::CameraPair(CMainCamera& main, CSideCamera& side) : m_main(main), m_side(side) {
    m_main.m_steps = &ShotRoadSteps();
    m_side.m_steps = &ShotRoadSteps();
}

PairStart CameraPair::Start(const char* workDir, ShotResultCallback onMain,
                            ShotResultCallback onSide) {
    PairStart started;
    started.mainOpened = m_main.Open(workDir, SENSOR_TOP_MAIN);
    m_main.m_resultCallback.Set(onMain);
    started.sideOpened = m_side.Open(workDir, SENSOR_TOP_SIDE);

    m_side.m_autoGain = m_main.m_autoGain.load();
    m_side.m_isRightHand = m_main.m_isRightHand.load();
    m_side.m_secondImgIndexForSideSpin = m_main.m_secondImgIndexForSideSpin.load();
    m_side.m_driverReady = m_main.m_driverReady.load();
    m_side.m_resultCallback2.Set(onSide);
    PairCameras(m_main, m_side, m_sideResults);
    m_side.SaveSettings();

    started.putterRestored = RestorePutterChoice();
    return started;
}

void CameraPair::SelectClub(std::int64_t clubNumber) {
    std::error_code error;
    platform::fs::RemoveFile(PutterChoiceFile(), error);
    if (const std::optional<int> type = ClubTypeOfNumber(clubNumber)) {
        SetClubType(*type);
        if (*type == CLUB_PUTTER && !platform::ReplaceFile(PutterChoiceFile(), "", error))
            ReportNotWritten(PutterChoiceFile(), error);
    }
    // The record's first field: the client gets back the number it sent.
    const int number = static_cast<int>(clubNumber);
    m_main.m_clubNumber = number;
    m_side.m_clubNumber = number;
    ApplyClubChoice();
}

void CameraPair::NoteClubRequest() {
    m_queuedClubRequests.fetch_add(1);
}

bool CameraPair::TakeClubRequest() {
    // A request that was never noted (queued some other way) counts as the newest.
    int queued = m_queuedClubRequests.load();
    while (queued > 0 && !m_queuedClubRequests.compare_exchange_weak(queued, queued - 1)) {
    }
    return queued <= 1;
}

void CameraPair::SelectClubType(int clubType) {
    if (clubType >= CLUB_DRIVER && clubType <= CLUB_BUNKER) SetClubType(clubType);
    ApplyClubChoice();
}

void CameraPair::Stop() {
    m_main.Stop();
    m_side.Stop();
    std::error_code ignored;
    platform::fs::RemoveFile(PutterChoiceFile(), ignored);
}

void CameraPair::SetClubType(int clubType) {
    m_main.m_clubType = clubType;
    m_side.m_clubType = clubType;
}

void CameraPair::WaitForCaptureThreads() {
    // The window's thread: a paced bus's clock would hold it while a camera's reader works
    // on a frame, a hand-off to the golf client included.
    platform::clock::SleepOnWallClock(kCaptureChangeWaitMs);
}

void CameraPair::ApplyClubChoice() {
    WaitForCaptureThreads();
    const int detection = m_main.m_clubType == CLUB_PUTTER ? 0 : 1;
    m_main.SetClubAreaDetection(detection);
    m_side.SetClubAreaDetection(detection);
    WaitForCaptureThreads();
    // The capture threads step the same state: both cameras start again as one update.
    TrackingStateLock lock(m_main, m_side);
    for (CMainCamera* camera : {&m_main, static_cast<CMainCamera*>(&m_side)}) {
        camera->m_ballState = BALL_EMPTY;
        camera->m_readyCount = 0;
        camera->m_emptyCount = 0;
    }
}

bool CameraPair::RestorePutterChoice() {
    // Only a regular file counts: what else is under the name could hold the open.
    std::string contents;
    std::error_code error;
    if (!platform::ReadWholeFile(PutterChoiceFile(), contents, error)) {
        ReportNotReadable(PutterChoiceFile(), error);
        return false;
    }
    SetClubType(CLUB_PUTTER);
    // The club number stays what it was.
    m_main.SetClubAreaDetection(0);
    m_side.SetClubAreaDetection(0);
    return true;
}

std::string CameraPair::PutterChoiceFile() const {
    return platform::fs::JoinPath({m_main.m_workDir, PUTTER_CHOICE_FILE});
}
