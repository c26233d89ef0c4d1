// "shot.ini" of a shot folder: where the ball lay, the windows the analysis used, the club
// type and the frame rate, so a stored shot can be read back with its images.
#include "camera/main_camera.h"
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

void CMainCamera::SaveShotIni(const char* shotFolderName) {
    if (!shotFolderName) return;
    platform::profile::Batch batch;
    SetRect(batch, "foundBallArea", m_foundBallArea);
    SetRect(batch, "triggerArea", m_triggerArea);
    SetRect(batch, "ballCheckArea", m_ballCheckArea);
    batch.SetInt("clubType", "type", m_clubType);
    batch.SetDouble("fps", "fpsForFrame2Frame", m_fpsForFrame2Frame);
    // Results ignored: a shot is measured whether or not its description could be kept.
    batch.Commit(platform::fs::JoinPath({m_workDir, "data", shotFolderName, "shot.ini"}));
}
