// Controls, capability records, availability and the camera property record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/offline_camera.h"

namespace {

// A model with every control listed, in type order, and distinct limits.
class AllControls : public OfflineCamera {
  public:
    // Adds every type from 0 through Duvix_COOLER_ON in order, so list index i holds type i. The
    // limits differ from field to field, so each min, max and default in the rows can be traced to
    // the field it came from.
    AllControls() {
        for (int t = 0; t <= Duvix_COOLER_ON; ++t) AddControl(static_cast<Duvix_CONTROL_TYPE>(t));
        m_gainMin = 1, m_gainMax = 480, m_gainDefault = 200;
        m_expMin = 32, m_expMax = 4000000, m_expDefault = 10000;
        m_gammaMin = 1, m_gammaMax = 100, m_gammaDefault = 50;
        m_wbMin = 1, m_wbMax = 99, m_wbRedDefault = 52, m_wbBlueDefault = 95;
        m_brightnessMin = 0, m_brightnessMax = 240, m_brightnessDefault = 1;
        m_bandwidthMin = 40, m_bandwidthMax = 100;
        m_hasAutoBandwidth = true;
    }
};

// Fills the record with 0x5A bytes, so a field the call leaves unwritten keeps a visible pattern,
// and a failed call can be compared byte for byte against an untouched copy.
_Duvix_CONTROL_CAPS Filled() {
    _Duvix_CONTROL_CAPS caps;
    std::memset(&caps, 0x5A, sizeof caps);
    return caps;
}

// Each control's record is checked against its row below. The derived rows trace back to the
// constructor's fields: AutoExpMaxGain takes its max from m_gainMax (480) and its default from (1
// + 480) / 2 = 240. AutoExpMaxExp's max is m_expMax in whole seconds, 4000000 us -> 4.
TEST(GetControlCaps, RowsForEveryType) {
    struct Row {
        const char* name;
        const char* description;
        int min, max, def;
        Duvix_BOOL autoSupported, writable;
    };
    // Indexed by control type, which matches list index only because AllControls adds the types in
    // order.
    const Row rows[] = {
        {"Gain", "Gain", 1, 480, 200, Duvix_TRUE, Duvix_TRUE},
        {"Exposure", "Exposure Time(us)", 32, 4000000, 10000, Duvix_TRUE, Duvix_TRUE},
        {"Gamma", "Gamma", 1, 100, 50, Duvix_FALSE, Duvix_TRUE},
        {"WB_R", "White balance: Red", 1, 99, 52, Duvix_TRUE, Duvix_TRUE},
        {"WB_B", "White balance: Blue", 1, 99, 95, Duvix_TRUE, Duvix_TRUE},
        {"Brightness", "Brightness", 0, 240, 1, Duvix_FALSE, Duvix_TRUE},
        {"BandWidth", "USB bandwidth percentage", 40, 100, 50, Duvix_TRUE, Duvix_TRUE},
        {"OverCLK", "Set over clocking percentage", 0, 30, 0, Duvix_FALSE, Duvix_TRUE},
        {"Temperature", "Sensor temperature(degrees Celsius)", -500, 1000, 20, Duvix_FALSE,
         Duvix_FALSE},
        {"Flip", "Flip: 0->None 1->Horiz 2->Vert 3->Both", 0, 3, 0, Duvix_FALSE, Duvix_TRUE},
        {"AutoExpMaxGain", "Auto exposure maximum gain value", 1, 480, 240, Duvix_FALSE,
         Duvix_TRUE},
        {"AutoExpMaxExp", "Auto exposure maximum exposure value(unit second)", 1, 4, 30,
         Duvix_FALSE, Duvix_TRUE},
        {"AutoExpMaxBrightness", "Auto exposure maximum brightness value", 50, 160, 100,
         Duvix_FALSE, Duvix_TRUE},
        {"HardwareBin", "Is hardware bin2:0->No 1->Yes", 0, 1, 0, Duvix_FALSE, Duvix_TRUE},
        {"HighSpeedMode", "Is high speed mode:0->No 1->Yes", 0, 1, 0, Duvix_FALSE, Duvix_TRUE},
        {"CoolPowerPerc", "Cooler power percent", 0, 100, 0, Duvix_FALSE, Duvix_FALSE},
        {"TargetTemp", "Target temperature(cool camera only)", -35, 30, 0, Duvix_FALSE, Duvix_TRUE},
        {"Cooler on", "turn on/off cooler(cool camera only)", 0, 1, 0, Duvix_FALSE, Duvix_TRUE},
    };
    AllControls cam;
    // 18 entries means Duvix_COOLER_ON is type 17, the last row of the table.
    ASSERT_EQ(cam.GetNumOfControls(), 18);
    for (int i = 0; i < 18; ++i) {
        SCOPED_TRACE(i);
        // Refilled on every pass, so a value written for the previous index cannot satisfy this
        // one.
        _Duvix_CONTROL_CAPS caps = Filled();
        ASSERT_TRUE(cam.GetControlCaps(i, &caps));
        EXPECT_EQ(caps.ControlType, i);
        EXPECT_STREQ(caps.Name, rows[i].name);
        EXPECT_STREQ(caps.Description, rows[i].description);
        EXPECT_EQ(caps.MinValue, rows[i].min);
        EXPECT_EQ(caps.MaxValue, rows[i].max);
        EXPECT_EQ(caps.DefaultValue, rows[i].def);
        EXPECT_EQ(caps.IsAutoSupported, rows[i].autoSupported);
        EXPECT_EQ(caps.IsWritable, rows[i].writable);
    }
}

// The caps index walks the model's own list and not the type enum, so Flip, added first, is index
// 0 even though Gain has the lower type number.
TEST(GetControlCaps, FollowsTheModelsListOrder) {
    OfflineCamera cam;
    cam.AddControl(Duvix_FLIP);
    cam.AddControl(Duvix_GAIN);
    _Duvix_CONTROL_CAPS caps = Filled();
    ASSERT_TRUE(cam.GetControlCaps(0, &caps));
    EXPECT_STREQ(caps.Name, "Flip");
    ASSERT_TRUE(cam.GetControlCaps(1, &caps));
    EXPECT_STREQ(caps.Name, "Gain");
}

// Index 1 holds type 18, one past the last known type, so it has a list slot but no caps row.
// Every rejection must leave all bytes of the record as they were, not just report false.
TEST(GetControlCaps, IndexOutsideTheListOrUnknownTypeLeavesTheRecord) {
    OfflineCamera cam;
    cam.AddControl(Duvix_GAIN);
    cam.AddControl(static_cast<Duvix_CONTROL_TYPE>(18));
    const _Duvix_CONTROL_CAPS untouched = Filled();
    // -1 is below the list; 2 is one past its two entries; 64 and 1000 are far beyond it.
    for (int index : {-1, 2, 64, 1000}) {
        SCOPED_TRACE(index);
        _Duvix_CONTROL_CAPS caps = Filled();
        EXPECT_FALSE(cam.GetControlCaps(index, &caps));
        EXPECT_EQ(std::memcmp(&caps, &untouched, sizeof caps), 0);
    }
    _Duvix_CONTROL_CAPS caps = Filled();
    EXPECT_FALSE(cam.GetControlCaps(1, &caps));
    EXPECT_EQ(std::memcmp(&caps, &untouched, sizeof caps), 0);
}

// The max is m_expMax in microseconds divided down to whole seconds, then capped at 60. Traced:
// 2000000000 -> 2000 -> 60; 999999 -> 0; 60999999 -> 60, because truncation happens before the
// cap.
TEST(GetControlCaps, AutoExpMaxExpIsWholeSecondsUpToSixty) {
    struct Case {
        int expMax, max;
    };
    for (auto c : {Case{4000000, 4}, Case{2000000000, 60}, Case{999999, 0}, Case{60999999, 60}}) {
        SCOPED_TRACE(c.expMax);
        OfflineCamera cam;
        cam.AddControl(Duvix_AUTOEXPMAXEXP);
        cam.m_expMax = c.expMax;
        _Duvix_CONTROL_CAPS caps = Filled();
        ASSERT_TRUE(cam.GetControlCaps(0, &caps));
        EXPECT_EQ(caps.MaxValue, c.max);
    }
}

// The default is (min + max) / 2 with integer division: (-5 + 0) / 2 = -2.5, which C++ truncates
// toward zero to -2, not down to -3.
TEST(GetControlCaps, AutoExpMaxGainDefaultTruncatesTowardZero) {
    OfflineCamera cam;
    cam.AddControl(Duvix_AUTOEXPMAXGAIN);
    cam.m_gainMin = -5;
    cam.m_gainMax = 0;
    _Duvix_CONTROL_CAPS caps = Filled();
    ASSERT_TRUE(cam.GetControlCaps(0, &caps));
    EXPECT_EQ(caps.DefaultValue, -2);
}

struct ValueRead {
    std::int32_t value;
    Duvix_BOOL isAuto;
};

ValueRead Get(CCameraBase& cam, int type, bool expectOk = true) {
    // Preloads both outputs with values the call never produces, -77 and a bit pattern that is
    // neither TRUE nor FALSE, so each case can tell whether the call wrote the output.
    ValueRead r{-77, static_cast<Duvix_BOOL>(0x01010101)};
    EXPECT_EQ(cam.GetControlValue(static_cast<Duvix_CONTROL_TYPE>(type), &r.value, &r.isAuto),
              expectOk)
        << type;
    return r;
}

// Gain, exposure and white balance report their auto flags. Every other type reports FALSE even
// where the camera stores no auto state for it.
TEST(GetControlValue, ReadsFieldsAndAutoFlags) {
    OfflineCamera cam;
    cam.m_gain = 300, cam.m_autoGain = true;
    // A 64-bit exposure with bits set above bit 31 reads back as 0x1234: only the low 32 bits
    // reach the int32 value.
    cam.m_exposureUs = 0x2'0000'1234ULL, cam.m_autoExp = true;
    cam.m_gamma = 61;
    cam.m_wbRed = 12, cam.m_wbBlue = 87, cam.m_autoWB = true;
    cam.m_brightness = 9;
    cam.m_overclockPerc = 20;
    cam.m_autoMaxGain = 111, cam.m_autoMaxExpSec = 3, cam.m_autoTargetBrightness = 140;
    // The two bools read back as 1 (types 13 and 14 in the cases).
    cam.m_hardwareBin = true;
    cam.m_highSpeedMode = true;
    struct Case {
        int type;
        std::int32_t value;
        Duvix_BOOL isAuto;
    };
    for (auto c :
         {Case{0, 300, Duvix_TRUE}, Case{1, 0x1234, Duvix_TRUE}, Case{2, 61, Duvix_FALSE},
          Case{3, 12, Duvix_TRUE}, Case{4, 87, Duvix_TRUE}, Case{5, 9, Duvix_FALSE},
          Case{7, 20, Duvix_FALSE}, Case{10, 111, Duvix_FALSE}, Case{11, 3, Duvix_FALSE},
          Case{12, 140, Duvix_FALSE}, Case{13, 1, Duvix_FALSE}, Case{14, 1, Duvix_FALSE}}) {
        SCOPED_TRACE(c.type);
        ValueRead r = Get(cam, c.type);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.isAuto, c.isAuto);
    }
}

// The value is row + 2 * column: row alone 1, column alone 2, both 3.
TEST(GetControlValue, FlipCombinesBothFlags) {
    OfflineCamera cam;
    struct Case {
        bool row, column;
        int value;
    };
    for (auto c :
         {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 2}, Case{true, true, 3}}) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << ", column " << c.column);
        // SetMisc takes the row flag, then the column flag.
        cam.SetMisc(c.row, c.column);
        EXPECT_EQ(Get(cam, Duvix_FLIP).value, c.value);
    }
}

// The reading is in tenths of a degree, truncated toward zero: 25.37 -> 253.7 -> 253, and -1.55 ->
// -15.5 -> -15 rather than -16.
TEST(GetControlValue, TemperatureInTenthsTruncatedTowardZero) {
    OfflineCamera cam;
    cam.sensorTemp = 25.37f;
    EXPECT_EQ(Get(cam, Duvix_TEMPERATURE).value, 253);
    cam.sensorTemp = -1.55f;
    EXPECT_EQ(Get(cam, Duvix_TEMPERATURE).value, -15);
}

// The call still succeeds on a model without a bandwidth getter; it reports 0 and no auto.
TEST(GetControlValue, BandwidthOnAModelWithoutItReadsZero) {
    OfflineCamera cam;
    ValueRead r = Get(cam, Duvix_BANDWIDTH);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.isAuto, Duvix_FALSE);
}

TEST(GetControlValue, BandwidthFromTheModelsGetter) {
    class WithBandwidth : public OfflineCamera {
      public:
        // Overrides the virtual getter, showing that GetControlValue reads bandwidth and its auto
        // flag through it.
        bool GetFPSPerc(int* percent, bool* autoBandwidth) override {
            *percent = 80;
            *autoBandwidth = true;
            return true;
        }
    } cam;
    ValueRead r = Get(cam, Duvix_BANDWIDTH);
    EXPECT_EQ(r.value, 80);
    EXPECT_EQ(r.isAuto, Duvix_TRUE);
}

// Types 15 to 17 fail on an uncooled model. The value output is left as it was (-77), but isAuto
// is still cleared to FALSE.
TEST(GetControlValue, CoolerControlsNeedACooledModel) {
    OfflineCamera cam;
    for (int type : {15, 16, 17}) {
        SCOPED_TRACE(type);
        ValueRead r = Get(cam, type, false);
        EXPECT_EQ(r.value, -77);
        EXPECT_EQ(r.isAuto, Duvix_FALSE);
    }
    cam.m_isCooled = true;
    cam.m_coolerPowerPerc = 42.9f;
    cam.m_targetTemp = -10;
    cam.m_coolerOn = true;
    // The power percentage 42.9 is truncated to 42.
    EXPECT_EQ(Get(cam, 15).value, 42);
    EXPECT_EQ(Get(cam, 16).value, -10);
    EXPECT_EQ(Get(cam, 17).value, 1);
}

// Out-of-range types behave like the uncooled cooler types: the call fails, the value is untouched
// and isAuto is cleared.
TEST(GetControlValue, TypeOutsideTheRangeClearsAutoAndFails) {
    OfflineCamera cam;
    for (int type : {18, 31}) {
        SCOPED_TRACE(type);
        ValueRead r = Get(cam, type, false);
        EXPECT_EQ(r.value, -77);
        EXPECT_EQ(r.isAuto, Duvix_FALSE);
    }
}

// Records what reaches the model's setters.
class SetterLog : public OfflineCamera {
  public:
    bool SetBrightness(int v) override { return Note("brightness", v); }
    bool SetFPSPerc(int v, bool a) override { return Note(a ? "fps auto" : "fps", v); }
    bool SetOverCLKPerc(int v) override { return Note("overclock", v); }
    bool SetHardwareBin(bool on) override { return Note("hwbin", on); }
    bool SetHighSpeedMode(bool on) override { return Note("highspeed", on); }
    bool SetGamma(int v) override { return Note("gamma", v); }

    // Records the setter name and value as text, and returns acceptSetters so a case can switch
    // every override to failure. Bool arguments arrive as 0 or 1.
    bool Note(const std::string& what, int v) {
        last = what + " " + std::to_string(v);
        return acceptSetters;
    }
    // Text of the most recent setter call; each new call overwrites it.
    std::string last;
};

// Each type must reach exactly its own override, and a false from that override must become
// Duvix_ERR_FAILED. Type 6 passes its auto flag through. For the two switches, 2 reaches the
// setter as on while -1 reaches it as off.
TEST(SetControlValue, RoutesEachTypeToItsSetter) {
    struct Case {
        int type;
        std::int32_t value;
        bool isAuto;
        std::string logged;
    };
    for (const auto& c : {Case{2, 70, false, "gamma 70"}, Case{5, 4, false, "brightness 4"},
                          Case{6, 60, true, "fps auto 60"}, Case{7, 10, false, "overclock 10"},
                          Case{13, 2, false, "hwbin 1"}, Case{13, 0, false, "hwbin 0"},
                          Case{14, -1, false, "highspeed 0"}, Case{14, 1, false, "highspeed 1"}}) {
        SCOPED_TRACE(c.logged);
        SetterLog cam;
        EXPECT_EQ(cam.SetControlValue(static_cast<Duvix_CONTROL_TYPE>(c.type), c.value, c.isAuto),
                  Duvix_OK);
        EXPECT_EQ(cam.last, c.logged);
        cam.acceptSetters = false;
        EXPECT_EQ(cam.SetControlValue(static_cast<Duvix_CONTROL_TYPE>(c.type), c.value, c.isAuto),
                  Duvix_ERR_FAILED);
    }
}

// Gain stores its value and auto flag. Each white-balance type changes only its own channel, and
// the auto flag given with WB_B sets m_autoWB.
TEST(SetControlValue, GainExposureAndWhiteBalance) {
    OfflineCamera cam;
    EXPECT_EQ(cam.SetControlValue(Duvix_GAIN, 310, true), Duvix_OK);
    EXPECT_EQ(cam.m_gain, 310);
    EXPECT_TRUE(cam.m_autoGain);
    // A negative exposure reaches the model sign-extended; the model's clamp deals with it.
    EXPECT_EQ(cam.SetControlValue(Duvix_EXPOSURE, -1, false), Duvix_OK);
    // -1 sign-extends to all 64 bits set.
    EXPECT_EQ(cam.m_exposureUs, 0xFFFF'FFFF'FFFF'FFFFULL);
    cam.m_wbRed = 10, cam.m_wbBlue = 20;
    EXPECT_EQ(cam.SetControlValue(Duvix_WB_R, 30, false), Duvix_OK);
    EXPECT_EQ(cam.m_wbRed, 30);
    EXPECT_EQ(cam.m_wbBlue, 20);
    EXPECT_EQ(cam.SetControlValue(Duvix_WB_B, 40, true), Duvix_OK);
    EXPECT_EQ(cam.m_wbRed, 30);
    EXPECT_EQ(cam.m_wbBlue, 40);
    EXPECT_TRUE(cam.m_autoWB);
    // With setters refused, gain and exposure report failure as well.
    cam.acceptSetters = false;
    EXPECT_EQ(cam.SetControlValue(Duvix_GAIN, 1, false), Duvix_ERR_FAILED);
    EXPECT_EQ(cam.SetControlValue(Duvix_EXPOSURE, 1, false), Duvix_ERR_FAILED);
}

// On the plain model, the setters behind these five types answer false, so each call reports
// Duvix_ERR_FAILED.
TEST(SetControlValue, BaseBodiesAnswerFailed) {
    OfflineCamera cam;
    for (int type : {5, 6, 7, 13, 14})
        EXPECT_EQ(cam.SetControlValue(static_cast<Duvix_CONTROL_TYPE>(type), 1, false),
                  Duvix_ERR_FAILED)
            << type;
}

// 2 sets only the column flag. 5 and -1 still return Duvix_OK but leave both flags as 2 set them.
// 3 sets both.
TEST(SetControlValue, FlipValuesOutsideZeroToThreeChangeNothing) {
    OfflineCamera cam;
    EXPECT_EQ(cam.SetControlValue(Duvix_FLIP, 2, false), Duvix_OK);
    EXPECT_FALSE(cam.m_flipRow);
    EXPECT_TRUE(cam.m_flipColumn);
    EXPECT_EQ(cam.SetControlValue(Duvix_FLIP, 5, false), Duvix_OK);
    EXPECT_EQ(cam.SetControlValue(Duvix_FLIP, -1, false), Duvix_OK);
    EXPECT_FALSE(cam.m_flipRow);
    EXPECT_TRUE(cam.m_flipColumn);
    EXPECT_EQ(cam.SetControlValue(Duvix_FLIP, 3, false), Duvix_OK);
    EXPECT_TRUE(cam.m_flipRow);
    EXPECT_TRUE(cam.m_flipColumn);
}

// SetAutoPara seeds all three parameters. Each control then changes only its own parameter, so
// after three single writes all three new values read back together.
TEST(SetControlValue, AutoExposureParametersOneAtATime) {
    OfflineCamera cam;
    cam.SetAutoPara(10, 20, 30);
    EXPECT_EQ(cam.SetControlValue(Duvix_AUTOEXPMAXGAIN, 11, false), Duvix_OK);
    EXPECT_EQ(cam.SetControlValue(Duvix_AUTOEXPMAXEXP, 21, false), Duvix_OK);
    EXPECT_EQ(cam.SetControlValue(Duvix_AUTOEXPMAXBRIGHTNESS, 31, false), Duvix_OK);
    int gain = 0, exp = 0, brightness = 0;
    cam.GetAutoPara(&gain, &exp, &brightness);
    EXPECT_EQ(gain, 11);
    EXPECT_EQ(exp, 21);
    EXPECT_EQ(brightness, 31);
}

// Types 8, 15 and 16 accept the call on a cooled model but leave the stored cooler power and
// target temperature unchanged.
TEST(SetControlValue, ReadOnlyTypesAnswerOkAndChangeNothing) {
    OfflineCamera cam;
    cam.m_isCooled = true;
    for (int type : {8, 15, 16}) {
        EXPECT_EQ(cam.SetControlValue(static_cast<Duvix_CONTROL_TYPE>(type), 5, false), Duvix_OK);
    }
    EXPECT_EQ(cam.m_coolerPowerPerc, 0.0f);
    EXPECT_EQ(cam.m_targetTemp, 0);
}

// Type 17 is rejected here even though it can be read and has a caps row; 18 and 31 are past every
// type.
TEST(SetControlValue, TypesAboveSixteenAreBad) {
    OfflineCamera cam;
    for (int type : {17, 18, 31})
        EXPECT_EQ(cam.SetControlValue(static_cast<Duvix_CONTROL_TYPE>(type), 0, false),
                  Duvix_ERR_BAD_CONTROL)
            << type;
}

// isAvailable takes Control_TYPE, whose first 11 values each map to one of the flags below in this
// order.
TEST(IsAvailable, MapsEachControlToItsFlag) {
    OfflineCamera cam;
    bool* flags[] = {&cam.m_hasGain,        &cam.m_hasExposure,     &cam.m_hasGamma,
                     &cam.m_hasWbRed,       &cam.m_hasWbBlue,       &cam.m_hasBrightness,
                     &cam.m_hasBandwidth,   &cam.m_hasOverclock,    &cam.m_hasTemperature,
                     &cam.m_hasHardwareBin, &cam.m_hasHighSpeedMode};
    // Each flag is raised alone, and every value from 0 to 13 is asked, so a flag that lit a
    // second control would fail.
    for (int c = 0; c < 11; ++c) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(cam.isAvailable(static_cast<Control_TYPE>(c)));
        *flags[c] = true;
        for (int other = 0; other < 14; ++other)
            EXPECT_EQ(cam.isAvailable(static_cast<Control_TYPE>(other)), other == c);
        *flags[c] = false;
    }
    // Being cooled alone makes 11 to 13 available; 14 and 15 stay unavailable.
    cam.m_isCooled = true;
    for (int c = 11; c <= 13; ++c) EXPECT_TRUE(cam.isAvailable(static_cast<Control_TYPE>(c)));
    EXPECT_FALSE(cam.isAvailable(static_cast<Control_TYPE>(14)));
    EXPECT_FALSE(cam.isAvailable(static_cast<Control_TYPE>(15)));
}

// Same 0x5A pattern as Filled, so fields the call leaves alone stay recognisable.
_Duvix_CAMERA_INFO FilledInfo() {
    _Duvix_CAMERA_INFO info;
    std::memset(&info, 0x5A, sizeof info);
    return info;
}

TEST(GetCameraProperty, FillsEveryFieldFromTheObject) {
    // The constructor takes width, then height, as MaxWidth and MaxHeight show.
    OfflineCamera cam(1944, 1224);
    cam.m_modelName = "Grelva Omk136MC-A";
    cam.m_isColor = true;
    cam.m_bayerPattern = BAYER_GB;
    // The bin list ends at the first 0.
    cam.m_supportedBins[0] = 1, cam.m_supportedBins[1] = 2, cam.m_supportedBins[2] = 0;
    cam.m_supportsRaw8 = cam.m_supportsRgb24 = cam.m_supportsY8 = cam.m_supportsRaw16 = true;
    cam.m_pixelSizeUm = 2.8;
    cam.m_isUSB3Host = true;
    _Duvix_CAMERA_INFO info = FilledInfo();
    cam.GetCameraProperty(&info);
    EXPECT_STREQ(info.Name, "Grelva Omk136MC-A");
    EXPECT_EQ(info.MaxHeight, 1224);
    EXPECT_EQ(info.MaxWidth, 1944);
    EXPECT_EQ(info.IsColor, Duvix_TRUE);
    EXPECT_EQ(info.BayerPattern, BAYER_GB);
    EXPECT_EQ(info.SupportedBins[0], 1);
    EXPECT_EQ(info.SupportedBins[1], 2);
    EXPECT_EQ(info.SupportedBins[2], 0);
    // Image types always come in this order, followed by IMG_END.
    const int types[] = {IMG_RAW8, IMG_RGB24, IMG_Y8, IMG_RAW16, IMG_END};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(info.SupportedImageTypes[i], types[i]);
    EXPECT_EQ(info.PixelSizeUm, 2.8);
    // Shutter, guide port and cooled are reported as shown, none of them set on the object here.
    EXPECT_EQ(info.HasMechanicalShutter, Duvix_FALSE);
    EXPECT_EQ(info.HasGuidePort, Duvix_TRUE);
    EXPECT_EQ(info.IsCooled, Duvix_FALSE);
    EXPECT_EQ(info.IsUSB3Host, Duvix_TRUE);
    EXPECT_EQ(info.IsUSB3Camera, Duvix_TRUE);
    // The caller's index and the pad are the interface's, not the object's.
    EXPECT_EQ(info.CameraIndex, 0x5A5A5A5A);
    EXPECT_EQ(info.Reserved[0], 0x5A);
}

// Y8 and RAW16 were set in reverse order but still come out in the fixed order, followed by
// IMG_END.
TEST(GetCameraProperty, ImageTypesOnlyThoseSupportedInTheFixedOrder) {
    OfflineCamera cam;
    cam.m_supportsRaw16 = true;
    cam.m_supportsY8 = true;
    _Duvix_CAMERA_INFO info = FilledInfo();
    cam.GetCameraProperty(&info);
    EXPECT_EQ(info.SupportedImageTypes[0], IMG_Y8);
    EXPECT_EQ(info.SupportedImageTypes[1], IMG_RAW16);
    EXPECT_EQ(info.SupportedImageTypes[2], IMG_END);
}

// Copying stops at -1: slot 3 gets a 0 terminator, and slot 4 still holds the fill pattern, so
// nothing after the stop is written.
TEST(GetCameraProperty, BinListStopsAtTheFirstFactorBelowOne) {
    OfflineCamera cam;
    const signed char bins[16] = {1, 2, 3, -1, 4};
    std::memcpy(cam.m_supportedBins, bins, sizeof bins);
    _Duvix_CAMERA_INFO info = FilledInfo();
    cam.GetCameraProperty(&info);
    EXPECT_EQ(info.SupportedBins[2], 3);
    EXPECT_EQ(info.SupportedBins[3], 0);
    EXPECT_EQ(info.SupportedBins[4], 0x5A5A5A5A);
}

// All 16 slots take a factor, with no room left for a 0 in the bin list. The image-type list is
// still written and terminated normally.
TEST(GetCameraProperty, SixteenFactorsLeaveNoTerminatorOnTheTypeList) {
    OfflineCamera cam;
    for (int i = 0; i < 16; ++i) cam.m_supportedBins[i] = static_cast<signed char>(i + 1);
    cam.m_supportsRaw8 = true;
    _Duvix_CAMERA_INFO info = FilledInfo();
    cam.GetCameraProperty(&info);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(info.SupportedBins[i], i + 1);
    EXPECT_EQ(info.SupportedImageTypes[0], IMG_RAW8);
    EXPECT_EQ(info.SupportedImageTypes[1], IMG_END);
}

// A 100-character name comes out as its first 63 characters plus a terminator.
TEST(GetCameraProperty, LongNamesAreCutAndTerminated) {
    OfflineCamera cam;
    const std::string longName(100, 'x');
    cam.m_modelName = longName.c_str();
    _Duvix_CAMERA_INFO info = FilledInfo();
    cam.GetCameraProperty(&info);
    EXPECT_EQ(std::string(info.Name), std::string(63, 'x'));
}

}  // namespace
