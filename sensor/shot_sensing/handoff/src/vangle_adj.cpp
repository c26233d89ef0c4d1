/*
 * Reads the per-band vertical-angle percentages from an ini file and finds the band a vertical
 * angle falls in.
 */
#include "handoff/vangle_adj.h"

#include <system_error>

#include "common/sensor_helpers.h"
#include "platform/profile.h"

// A failed load is reported, and each band reads 0 when its key yields nothing.
VAngleAdjustments ReadVAngleAdjustments(const std::filesystem::path& file) {
    std::error_code error;
    const auto ini = platform::profile::Snapshot::Load(file, error);
    ReportNotReadable(file.native(), error);
    VAngleAdjustments percent{};
    for (std::size_t band = 0; band < VANGLE_BANDS.size(); ++band)
        percent[band] = ini.ReadInt(VANGLE_ADJ_SECTION, VANGLE_BANDS[band].key, 0);
    return percent;
}

// Band 0 takes 1 to 5 with both ends included; every later band takes values above its lower edge
// up to lower + 5. So if band 1's lower edge were 5, a value of 5.0 would stay in band 0. Angles
// below 1, or past every band, give -1.
int VAngleBandOf(float VAngle) {
    // Written as "inside" tests, so that a NaN falls through to no band.
    if (VAngle >= 1.0f && VAngle <= 5.0f) return 0;
    for (int band = 1; band < VANGLE_BAND_COUNT; ++band) {
        const auto lower = static_cast<float>(VANGLE_BANDS[static_cast<std::size_t>(band)].lower);
        if (VAngle > lower && VAngle <= lower + 5.0f) return band;
    }
    return -1;
}
