#pragma once
// The S178 model classes: the FPGA-timed design (CFpgaTimedCamera) with the S178's formulas,
// on the plain or the cooled base, under the tables of S178Tables.h.
//
// The clock is 27000 kHz, or 6750 kHz in sensor binning (hardware binning is on by default, so
// bin 2 is binned by the sensor); the output mode sets the line-length floor. The gain has two
// ranges: up to 30 as it is, above with the range register at 30 and the rest in the fine
// gain. Exposures above one second are in long-exposure mode.
#include <cstdint>

#include "core/CCameraCool.h"
#include "models/fpga_timed/CFpgaTimedCamera.h"
#include "models/s178/S178Tables.h"
#include "models/s178/S178Timing.h"

template <class Base>
class CCameraS178 : public CFpgaTimedCamera<Base> {
  public:
    bool Cam_SetResolution() override;
    bool SetGain(int gain, bool autoGain) override;
    // The output mode sets the line-length floor.
    void SetOutput16Bits(bool on) override;
    // The clock of the mode; nothing while the camera is not open.
    void SetCMOSClk() override;
    // A given clock (one the sensor does not have is stored without a write); false while not
    // open, and for a clock of no cycles.
    bool SetCMOSClk(int clockKHz);
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override;

  protected:
    // The factory passes no device handle.
    CCameraS178(const family::ModelTable& table, void* deviceHandle);
};

extern template class CCameraS178<CCameraBase>;
extern template class CCameraS178<CCameraCool>;

using CCameraS178MC = CModelCamera<CCameraS178<CCameraBase>, s178::kMC>;
using CCameraS178MC_C = CModelCamera<CCameraS178<CCameraCool>, s178::kMC_C>;
