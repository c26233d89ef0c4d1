// Controls and their capability records, availability, the auto-exposure parameters and the
// camera property record.
#include <algorithm>
#include <cstring>

#include "core/CCameraBase.h"

namespace {

// The text table is indexed by a control type's numeric value, so its 18 entries must stay in the
// order of the control type enumeration.
constexpr unsigned kControlTypes = 18;

struct ControlText {
    const char* name;
    const char* description;
};

constexpr ControlText kControlTexts[kControlTypes] = {
    {"Gain", "Gain"},
    {"Exposure", "Exposure Time(us)"},
    {"Gamma", "Gamma"},
    {"WB_R", "White balance: Red"},
    {"WB_B", "White balance: Blue"},
    {"Brightness", "Brightness"},
    {"BandWidth", "USB bandwidth percentage"},
    {"OverCLK", "Set over clocking percentage"},
    {"Temperature", "Sensor temperature(degrees Celsius)"},
    {"Flip", "Flip: 0->None 1->Horiz 2->Vert 3->Both"},
    {"AutoExpMaxGain", "Auto exposure maximum gain value"},
    {"AutoExpMaxExp", "Auto exposure maximum exposure value(unit second)"},
    {"AutoExpMaxBrightness", "Auto exposure maximum brightness value"},
    {"HardwareBin", "Is hardware bin2:0->No 1->Yes"},
    {"HighSpeedMode", "Is high speed mode:0->No 1->Yes"},
    {"CoolPowerPerc", "Cooler power percent"},
    {"TargetTemp", "Target temperature(cool camera only)"},
    {"Cooler on", "turn on/off cooler(cool camera only)"},
};

// Holds the range, default and flags chosen for one control type before GetControlCaps copies them
// into the caller's record.
struct Limits {
    int min, max, defaultValue;
    bool autoSupported, writable;
};

// Copies at most N - 1 characters and always terminates, so a text longer than the field is cut
// short rather than left unterminated.
template <std::size_t N>
void CopyText(char (&field)[N], const char* text) {
    static_assert(N > 0);
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

Duvix_BOOL AsBool(bool value) {
    return value ? Duvix_TRUE : Duvix_FALSE;
}

}  // namespace

int CCameraBase::GetNumOfControls() {
    return m_controlCount;
}

// Refuses an index outside the control list (never past 63) or a type with no text, and in both
// cases leaves caps untouched. Otherwise the limits come from the camera's own members or from
// fixed values, and the name and description come from kControlTexts.
bool CCameraBase::GetControlCaps(int controlIndex, _Duvix_CONTROL_CAPS* caps) {
    if (controlIndex < 0 || controlIndex >= m_controlCount || controlIndex >= 64) return false;
    const Duvix_CONTROL_TYPE type = m_controlList[controlIndex];
    if (static_cast<unsigned>(type) >= kControlTypes) return false;
    Limits limits{};
    switch (type) {
        case Duvix_GAIN:
            limits = {m_gainMin, m_gainMax, m_gainDefault, true, true};
            break;
        case Duvix_EXPOSURE:
            limits = {m_expMin, m_expMax, m_expDefault, true, true};
            break;
        case Duvix_GAMMA:
            limits = {m_gammaMin, m_gammaMax, m_gammaDefault, false, true};
            break;
        case Duvix_WB_R:
            limits = {m_wbMin, m_wbMax, m_wbRedDefault, true, true};
            break;
        case Duvix_WB_B:
            limits = {m_wbMin, m_wbMax, m_wbBlueDefault, true, true};
            break;
        case Duvix_BRIGHTNESS:
            limits = {m_brightnessMin, m_brightnessMax, m_brightnessDefault, false, true};
            break;
        case Duvix_BANDWIDTH:
            // The bandwidth default is fixed at 50 percent, and auto is offered only on models
            // with m_hasAutoBandwidth.
            limits = {m_bandwidthMin, m_bandwidthMax, 50, m_hasAutoBandwidth, true};
            break;
        case Duvix_OVERCLK:
            limits = {0, 30, 0, false, true};
            break;
        case Duvix_TEMPERATURE:
            // Temperature is reported in tenths of a degree, so -500..1000 spans -50 to 100
            // degrees Celsius. It is read-only.
            limits = {-500, 1000, 20, false, false};
            break;
        case Duvix_FLIP:
            limits = {0, 3, 0, false, true};
            break;
        case Duvix_AUTOEXPMAXGAIN:
            // The default is the midpoint of the gain range: for gain 0..600 it is 300.
            limits = {m_gainMin, m_gainMax, (m_gainMin + m_gainMax) / 2, false, true};
            break;
        case Duvix_AUTOEXPMAXEXP:
            // m_expMax is in microseconds and this range is in whole seconds, capped at 60: an
            // m_expMax of 2,000,000,000 gives 2000 s, so the maximum is 60.
            limits = {1, std::min(60, m_expMax / 1000 / 1000), 30, false, true};
            break;
        case Duvix_AUTOEXPMAXBRIGHTNESS:
            limits = {50, 160, 100, false, true};
            break;
        case Duvix_HARDWAREBIN:
            limits = {0, 1, 0, false, true};
            break;
        case Duvix_HIGHSPEEDMODE:
            limits = {0, 1, 0, false, true};
            break;
        case Duvix_COOLPOWERPERC:
            limits = {0, 100, 0, false, false};
            break;
        case Duvix_TARGETTEMP:
            limits = {-35, 30, 0, false, true};
            break;
        case Duvix_COOLER_ON:
            limits = {0, 1, 0, false, true};
            break;
    }
    caps->ControlType = type;
    CopyText(caps->Name, kControlTexts[type].name);
    CopyText(caps->Description, kControlTexts[type].description);
    caps->MaxValue = limits.max;
    caps->MinValue = limits.min;
    caps->DefaultValue = limits.defaultValue;
    caps->IsAutoSupported = AsBool(limits.autoSupported);
    caps->IsWritable = AsBool(limits.writable);
    return true;
}

// isAuto is cleared first so that a refused request still leaves it false. On refusal *value is
// not written.
bool CCameraBase::GetControlValue(Duvix_CONTROL_TYPE type, std::int32_t* value,
                                  Duvix_BOOL* isAuto) {
    *isAuto = Duvix_FALSE;
    if (static_cast<unsigned>(type) >= kControlTypes) return false;
    bool autoFlag = false;
    switch (type) {
        case Duvix_GAIN:
            *value = GetGain(&autoFlag);
            break;
        // The exposure is read from the atomic microsecond count, and auto comes from m_autoExp,
        // not from a setter.
        case Duvix_EXPOSURE:
            *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_exposureUs.load()));
            autoFlag = m_autoExp;
            break;
        case Duvix_GAMMA:
            *value = GetGamma();
            break;
        case Duvix_WB_R:
        case Duvix_WB_B: {
            int red = 0, blue = 0;
            GetRGBBalance(&red, &blue, &autoFlag);
            *value = type == Duvix_WB_R ? red : blue;
            break;
        }
        case Duvix_BRIGHTNESS:
            *value = m_brightness;
            break;
        // GetFPSPerc writes through the pointer it is given, so the value read comes from it.
        case Duvix_BANDWIDTH: {
            // A model without a bandwidth control answers 0, not what the caller left there.
            int percent = 0;
            GetFPSPerc(&percent, &autoFlag);
            *value = percent;
            break;
        }
        case Duvix_OVERCLK:
            *value = m_overclockPerc;
            break;
        // The temperature is scaled to tenths and truncated toward zero: 23.47 degrees gives 234.
        case Duvix_TEMPERATURE:
            *value = static_cast<std::int32_t>(GetTemp() * 10.0f);
            break;
        // A column flip adds 2 and a row flip adds 1, giving 0 to 3 as in the Flip description.
        case Duvix_FLIP:
            *value = (m_flipColumn ? 2 : 0) + (m_flipRow ? 1 : 0);
            break;
        case Duvix_AUTOEXPMAXGAIN:
            *value = m_autoMaxGain;
            break;
        case Duvix_AUTOEXPMAXEXP:
            *value = m_autoMaxExpSec;
            break;
        case Duvix_AUTOEXPMAXBRIGHTNESS:
            *value = m_autoTargetBrightness;
            break;
        case Duvix_HARDWAREBIN:
            *value = m_hardwareBin ? 1 : 0;
            break;
        case Duvix_HIGHSPEEDMODE:
            *value = m_highSpeedMode ? 1 : 0;
            break;
        // The three cooler values exist only on a cooled camera; on others the call returns false.
        case Duvix_COOLPOWERPERC:
            if (!m_isCooled) return false;
            *value = static_cast<std::int32_t>(m_coolerPowerPerc.load());
            break;
        case Duvix_TARGETTEMP:
            if (!m_isCooled) return false;
            *value = m_targetTemp;
            break;
        case Duvix_COOLER_ON:
            if (!m_isCooled) return false;
            *value = m_coolerOn ? 1 : 0;
            break;
    }
    *isAuto = AsBool(autoFlag);
    return true;
}

// A type numbered past Duvix_TARGETTEMP is refused before the switch. Duvix_COOLER_ON also ends at
// the final Duvix_ERR_BAD_CONTROL.
Duvix_ERROR_CODE CCameraBase::SetControlValue(Duvix_CONTROL_TYPE type, std::int32_t value,
                                              bool isAuto) {
    if (static_cast<unsigned>(type) > Duvix_TARGETTEMP) return Duvix_ERR_BAD_CONTROL;
    // Turns a setter's bool into Duvix_OK or Duvix_ERR_FAILED, so every refusing setter reports
    // the same way.
    const auto refusedIfFalse = [](bool accepted) {
        return accepted ? Duvix_OK : Duvix_ERR_FAILED;
    };
    switch (type) {
        case Duvix_GAIN:
            return refusedIfFalse(SetGain(value, isAuto));
        case Duvix_EXPOSURE:
            // The 32-bit microsecond value is widened to the 64-bit count that SetExp takes.
            return refusedIfFalse(SetExp(static_cast<std::uint64_t>(std::int64_t{value}), isAuto));
        case Duvix_GAMMA:
            return refusedIfFalse(SetGamma(value));
        // White balance is set as a pair: the channel not being changed is passed as its current
        // member value.
        case Duvix_WB_R:
            SetRGBBalance(value, m_wbBlue, isAuto);
            return Duvix_OK;
        case Duvix_WB_B:
            SetRGBBalance(m_wbRed, value, isAuto);
            return Duvix_OK;
        case Duvix_BRIGHTNESS:
            return refusedIfFalse(SetBrightness(value));
        case Duvix_BANDWIDTH:
            return refusedIfFalse(SetFPSPerc(value, isAuto));
        case Duvix_OVERCLK:
            return refusedIfFalse(SetOverCLKPerc(value));
        // Read-only and cooler-power/target controls are accepted with no effect.
        case Duvix_TEMPERATURE:
        case Duvix_COOLPOWERPERC:
        case Duvix_TARGETTEMP:
            return Duvix_OK;
        case Duvix_FLIP:
            // Bit 0 goes to SetMisc's first argument and bit 1 to its second. Values outside 0..3
            // change nothing but still return Duvix_OK.
            if (value >= 0 && value <= 3) SetMisc((value & 1) != 0, (value & 2) != 0);
            return Duvix_OK;
        // Each auto-exposure control changes only its own value; the other two are passed back as
        // currently stored.
        case Duvix_AUTOEXPMAXGAIN:
            SetAutoPara(value, m_autoMaxExpSec, m_autoTargetBrightness);
            return Duvix_OK;
        case Duvix_AUTOEXPMAXEXP:
            SetAutoPara(m_autoMaxGain, value, m_autoTargetBrightness);
            return Duvix_OK;
        case Duvix_AUTOEXPMAXBRIGHTNESS:
            SetAutoPara(m_autoMaxGain, m_autoMaxExpSec, value);
            return Duvix_OK;
        // Any positive value turns the mode on; zero or a negative value turns it off.
        case Duvix_HARDWAREBIN:
            return refusedIfFalse(SetHardwareBin(value > 0));
        case Duvix_HIGHSPEEDMODE:
            return refusedIfFalse(SetHighSpeedMode(value > 0));
        case Duvix_COOLER_ON:
            break;
    }
    return Duvix_ERR_BAD_CONTROL;
}

// Each answer is a capability flag fixed on the camera object. The cooler controls share
// m_isCooled, and any control not named in the switch returns false.
bool CCameraBase::isAvailable(Control_TYPE control) {
    switch (control) {
        case CONTROL_GAIN:
            return m_hasGain;
        case CONTROL_EXPOSURE:
            return m_hasExposure;
        case CONTROL_GAMMA:
            return m_hasGamma;
        case CONTROL_WB_R:
            return m_hasWbRed;
        case CONTROL_WB_B:
            return m_hasWbBlue;
        case CONTROL_BRIGHTNESS:
            return m_hasBrightness;
        case CONTROL_BANDWIDTH:
            return m_hasBandwidth;
        case CONTROL_OVERCLK:
            return m_hasOverclock;
        case CONTROL_TEMPERATURE:
            return m_hasTemperature;
        case CONTROL_HARDWAREBIN:
            return m_hasHardwareBin;
        case CONTROL_HIGHSPEEDMODE:
            return m_hasHighSpeedMode;
        case CONTROL_COOLPOWERPERC:
        case CONTROL_TARGETTEMP:
        case CONTROL_COOLER_ON:
            return m_isCooled;
    }
    return false;
}

// The three values are stored as given; the ranges reported by GetControlCaps are not applied
// here.
void CCameraBase::SetAutoPara(int maxGain, int maxExpSec, int targetBrightness) {
    m_autoMaxGain = maxGain;
    m_autoMaxExpSec = maxExpSec;
    m_autoTargetBrightness = targetBrightness;
}

// Reads back the three stored auto-exposure parameters, whichever SetAutoPara or SetControlValue
// last wrote.
void CCameraBase::GetAutoPara(int* maxGain, int* maxExpSec, int* targetBrightness) {
    *maxGain = m_autoMaxGain;
    *maxExpSec = m_autoMaxExpSec;
    *targetBrightness = m_autoTargetBrightness;
}

// Fills the caller's record from the camera's members. A null model name becomes an empty Name,
// and the shutter and guide-port flags are fixed values.
void CCameraBase::GetCameraProperty(_Duvix_CAMERA_INFO* info) {
    const char* name = m_modelName;
    CopyText(info->Name, name != nullptr ? name : "");
    info->MaxHeight = m_maxHeight;
    info->MaxWidth = m_maxWidth;
    info->IsColor = AsBool(m_isColor);
    info->BayerPattern = m_bayerPattern;
    // The terminating 0 goes in only when there is room for it: with 16 factors it would land
    // on the image type list.
    int bins = 0;
    // Copying stops at the first factor below 1 or after 16, so the list ends where the camera's
    // own list does.
    while (bins < 16 && m_supportedBins[bins] >= 1) {
        info->SupportedBins[bins] = m_supportedBins[bins];
        ++bins;
    }
    if (bins < 16) info->SupportedBins[bins] = 0;
    // Up to four image types are listed in the fixed order RAW8, RGB24, Y8, RAW16, each followed
    // by IMG_END: a camera with only RAW8 and RAW16 gives RAW8, RAW16, IMG_END.
    int types = 0;
    if (m_supportsRaw8) info->SupportedImageTypes[types++] = IMG_RAW8;
    if (m_supportsRgb24) info->SupportedImageTypes[types++] = IMG_RGB24;
    if (m_supportsY8) info->SupportedImageTypes[types++] = IMG_Y8;
    if (m_supportsRaw16) info->SupportedImageTypes[types++] = IMG_RAW16;
    info->SupportedImageTypes[types] = IMG_END;
    info->PixelSizeUm = m_pixelSizeUm;
    info->HasMechanicalShutter = Duvix_FALSE;
    info->HasGuidePort = Duvix_TRUE;
    info->IsCooled = AsBool(m_isCooled);
    info->IsUSB3Host = AsBool(m_isUSB3Host);
    info->IsUSB3Camera = AsBool(m_isUSB3Camera);
}
