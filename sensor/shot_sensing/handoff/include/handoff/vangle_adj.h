#pragma once
// "vangle_adj.ini" of the working directory: the operator's speed correction, in whole
// percent, for each 5-degree band of the vertical launch angle. The angle-speed dialog writes
// it; the shot corrections read it at every shot they apply it to, so an edit counts from the
// next shot on without a restart.
#include <array>
#include <filesystem>

inline constexpr char VANGLE_ADJ_FILE[] = "vangle_adj.ini";
inline constexpr char VANGLE_ADJ_SECTION[] = "vangle";

// One band: the key "N~" covers lower < V <= lower + 5, the first one 1 <= V <= 5.
struct VAngleBand {
    const char* key;
    int lower;
};

inline constexpr int VANGLE_BAND_COUNT = 18;
// The bands in angle order, "1~" to "86~".
inline constexpr std::array<VAngleBand, VANGLE_BAND_COUNT> VANGLE_BANDS = {{
    {"1~", 0},
    {"6~", 5},
    {"11~", 10},
    {"16~", 15},
    {"21~", 20},
    {"26~", 25},
    {"31~", 30},
    {"36~", 35},
    {"41~", 40},
    {"46~", 45},
    {"51~", 50},
    {"56~", 55},
    {"61~", 60},
    {"66~", 65},
    {"71~", 70},
    {"76~", 75},
    {"81~", 80},
    {"86~", 85},
}};

// The percentages of the 18 bands, in angle order.
using VAngleAdjustments = std::array<int, VANGLE_BAND_COUNT>;

// Reads every band from section "vangle". A missing file or key reads 0, and a value reads
// like atoi: its leading integer ("12%" is 12, letters are 0).
VAngleAdjustments ReadVAngleAdjustments(const std::filesystem::path& file);

// The band of a vertical angle, or -1 below 1 degree, above 90 and for a value that is not a
// number: no correction there.
int VAngleBandOf(float VAngle);
