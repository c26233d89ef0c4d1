// Dark frames and hot-pixel maps.
//
// Dark frames are not built yet: the camera answers as one without dark subtraction, which
// takes no dark frame from any file and leaves subtraction off.
#include "core/CCameraBase.h"

int CCameraBase::LoadBMPFromFile(char*) {
    m_darkSubtract = false;
    return 0;
}
