#pragma once
// The S185 model classes: the FPGA-timed design (CFpgaTimedCamera) with the S185 design's
// formulas (S185Design.h), on the plain or the cooled base, under the tables of S185Tables.h.
// The S224 models (models/s224) are this class with the S224's constants.
//
// The clock follows the mode: the fast clock in high-speed mode with 8-bit output, the normal
// one otherwise, the slow one in sensor binning (hardware binning is on by default, so bin 2 is
// binned by the sensor). The exposure reaches long-exposure mode at one second; leaving it
// applies the mode's clock again.
#include <cstdint>

#include "core/CCameraCool.h"
#include "models/fpga_timed/CFpgaTimedCamera.h"
#include "models/s185/S185Design.h"
#include "models/s185/S185Tables.h"

template <class Base>
class CCameraS185 : public CFpgaTimedCamera<Base> {
  public:
    bool SetGain(int gain, bool autoGain) override;
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override;
    void SetOutput16Bits(bool on) override;
    bool Cam_SetResolution() override;
    // The clock of the mode; nothing while the camera is not open.
    void SetCMOSClk() override;
    // A given clock; false while not open, and for a clock of no cycles.
    bool SetCMOSClk(int clockKHz);

  protected:
    // The factory passes no device handle. The S185's design, or another sensor's on it.
    CCameraS185(const family::ModelTable& table, void* deviceHandle);
    CCameraS185(const family::ModelTable& table, const s185::Design& design);

  private:
    void ApplyClock(const s185::ClockSetting& clock);

    const s185::Design& m_design;
};

extern template class CCameraS185<CCameraBase>;
extern template class CCameraS185<CCameraCool>;

using CCameraS185MC = CModelCamera<CCameraS185<CCameraBase>, s185::kMC>;
using CCameraS185MC_C = CModelCamera<CCameraS185<CCameraCool>, s185::kMC_C>;
