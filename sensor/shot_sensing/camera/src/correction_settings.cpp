// The operator's correction values: the camera's members, taken and given back as one copy.
#include <mutex>

#include "camera/main_camera.h"

namespace {

// Each member beside its place in the copy: the one list of which members are the operator's
// correction values.
struct CorrectionMember {
    std::atomic<float> CMainCamera::*member;
    float CorrectionSettings::*value;
};
constexpr CorrectionMember kCorrectionMembers[] = {
    {&CMainCamera::m_shotAngleAdj, &CorrectionSettings::shotAngleAdj},
    {&CMainCamera::m_HAngleAdjForPlus, &CorrectionSettings::HAngleAdjForPlus},
    {&CMainCamera::m_HAngleAdjForPlusForPutter, &CorrectionSettings::HAngleAdjForPlusForPutter},
    {&CMainCamera::m_VAngleDriverAdjForMulti, &CorrectionSettings::VAngleDriverAdjForMulti},
    {&CMainCamera::m_VAngleDriverAdjForPlus, &CorrectionSettings::VAngleDriverAdjForPlus},
    {&CMainCamera::m_VAngleIronAdjForMulti, &CorrectionSettings::VAngleIronAdjForMulti},
    {&CMainCamera::m_VAngleIronAdjForPlus, &CorrectionSettings::VAngleIronAdjForPlus},
    {&CMainCamera::m_speedAdjForMulti, &CorrectionSettings::speedAdjForMulti},
    {&CMainCamera::m_speedPuttingAdjForMulti, &CorrectionSettings::speedPuttingAdjForMulti},
    {&CMainCamera::m_sideSpinAdjForMulti, &CorrectionSettings::sideSpinAdjForMulti},
    {&CMainCamera::m_sideSpinAdjForMulti_Slice, &CorrectionSettings::sideSpinAdjForMulti_Slice},
    {&CMainCamera::m_sideSpinAdjForPlus, &CorrectionSettings::sideSpinAdjForPlus},
    {&CMainCamera::m_backSpinAdjForMulti, &CorrectionSettings::backSpinAdjForMulti},
    {&CMainCamera::m_speedDriverAdjForMulti, &CorrectionSettings::speedDriverAdjForMulti},
    {&CMainCamera::m_speedIronAdjForMulti, &CorrectionSettings::speedIronAdjForMulti},
    {&CMainCamera::m_speedRoughAdjForMulti, &CorrectionSettings::speedRoughAdjForMulti},
    {&CMainCamera::m_speedBunkerAdjForMulti, &CorrectionSettings::speedBunkerAdjForMulti},
    {&CMainCamera::m_speedBelow10AdjForMulti, &CorrectionSettings::speedBelow10AdjForMulti},
    {&CMainCamera::m_speedBelow20AdjForMulti, &CorrectionSettings::speedBelow20AdjForMulti},
};
// Every value of the copy has its member.
static_assert(std::size(kCorrectionMembers) * sizeof(float) == sizeof(CorrectionSettings));

// With m_correctionLock held.
CorrectionSettings CopyOf(const CMainCamera& camera) {
    CorrectionSettings values;
    for (const CorrectionMember& m : kCorrectionMembers) values.*m.value = camera.*m.member;
    return values;
}

}  // namespace

CorrectionSettings CMainCamera::GetCorrectionSettings() const {
    std::lock_guard lock(m_correctionLock);
    return CopyOf(*this);
}

void CMainCamera::EditCorrectionSettings(const std::function<void(CorrectionSettings&)>& edit) {
    std::lock_guard lock(m_correctionLock);
    CorrectionSettings values = CopyOf(*this);
    edit(values);
    for (const CorrectionMember& m : kCorrectionMembers) this->*m.member = values.*m.value;
}
