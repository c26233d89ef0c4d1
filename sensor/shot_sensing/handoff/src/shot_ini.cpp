// "shot.ini" of a shot folder: where the ball lay, the windows the analysis used, the club
// type and the frame rate, so a stored shot can be read back with its images.
#include <string>
#include <system_error>

#include "camera/main_camera.h"
#include "common/sensor_helpers.h"
#include "handoff/shot_output.h"
#include "platform/fs.h"
#include "platform/profile.h"

namespace {

void SetRect(platform::profile::Batch& batch, const char* section, const CRectT& rect) {
    batch.SetInt(section, "x", rect.m_x);
    batch.SetInt(section, "y", rect.m_y);
    batch.SetInt(section, "width", rect.m_width);
    batch.SetInt(section, "height", rect.m_height);
}

}  // namespace

platform::profile::Batch ShotIniOf(const CMainCamera& camera) {
    platform::profile::Batch batch;
    SetRect(batch, "foundBallArea", camera.m_trackedAreas.foundBall);
    SetRect(batch, "triggerArea", camera.m_trackedAreas.trigger);
    SetRect(batch, "ballCheckArea", camera.m_trackedAreas.ballCheck);
    batch.SetInt("clubType", "type", camera.m_clubType);
    batch.SetDouble("fps", "fpsForFrame2Frame", camera.m_fpsForFrame2Frame);
    return batch;
}

void CMainCamera::SaveShotIni(const char* shotFolderName) {
    if (!shotFolderName) return;
    // A shot is measured whether or not its description could be kept.
    const std::string file =
        platform::fs::JoinPath({m_workDir, "data", shotFolderName, "shot.ini"});
    std::error_code error;
    if (!ShotIniOf(*this).Commit(file, error)) ReportNotWritten(file, error);
}
