// Dark frames and hot-pixel maps.
//
// Dark frames are not built yet: the camera answers as one without dark subtraction, which
// takes no dark frame from any file and leaves subtraction off, and without a hot-pixel table
// in its flash.
#include "core/CCameraBase.h"

int CCameraBase::LoadBMPFromFile(char*) {
    m_darkSubtract = false;
    return 0;
}

void CCameraBase::AdjustDarkBuff(unsigned short*, unsigned short*) {}

void CCameraBase::AdjustHPCTable(std::uint32_t*, std::uint32_t*) {}

bool CCameraBase::LoadHPCTable() {
    return false;
}

void CCameraBase::AccumulateDarkFrame(const unsigned char*) {
    m_darkCapturing = false;
}

void CCameraBase::SubtractDarkFrame(unsigned char*, bool, int) {}
