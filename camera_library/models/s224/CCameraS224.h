#pragma once
// The four S224 model classes: the S185 design (CCameraS185) with the S224's constants, on the
// plain or the cooled base, under the tables of S224Tables.h. What is not a constant of the
// design: the gain goes into two bytes under the register hold, the shutter of a short
// exposure opens no earlier than line 2, the maximum frame rate is figured only below 100 ms,
// and automatic bandwidth starts at 100 percent on a USB3 port.
#include "models/s185/CCameraS185.h"
#include "models/s224/S224Tables.h"

template <class Base>
class CCameraS224 : public CCameraS185<Base> {
  protected:
    // The factory passes no device handle.
    CCameraS224(const family::ModelTable& table, void*) : CCameraS185<Base>(table, s224::kDesign) {}
};

using CCameraS224MC = CModelCamera<CCameraS224<CCameraBase>, s224::k224MC>;
using CCameraS224MC_C = CModelCamera<CCameraS224<CCameraCool>, s224::k224MC_C>;
using CCameraS226MC = CModelCamera<CCameraS224<CCameraBase>, s224::k226MC>;
using CCameraS290MC = CModelCamera<CCameraS224<CCameraBase>, s224::k290MC>;
