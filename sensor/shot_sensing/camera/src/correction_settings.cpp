// The operator's correction values: one set, taken and given back as a whole.
#include <mutex>

#include "camera/main_camera.h"

CorrectionSettings CMainCamera::GetCorrectionSettings() const {
    std::lock_guard lock(m_correctionLock);
    return m_correctionSettings;
}

void CMainCamera::EditCorrectionSettings(const std::function<void(CorrectionSettings&)>& edit) {
    std::lock_guard lock(m_correctionLock);
    edit(m_correctionSettings);
}
