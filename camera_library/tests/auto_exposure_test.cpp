// One step of auto exposure, gain and white balance, against a camera that records what its
// setters were asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/offline_camera.h"

namespace {

// One recorded setter call: value is the exposure in microseconds, the gain, or the red factor,
// and the defaulted equality lets whole call lists be compared.
struct SetterCall {
    char what;  // 'E' exposure, 'G' gain, 'W' white balance
    std::int64_t value;
    std::int64_t second = 0;  // white balance: blue
    friend bool operator==(const SetterCall&, const SetterCall&) = default;
};

// Lets a failing comparison print calls as E(192000) or W(40, 60).
std::ostream& operator<<(std::ostream& out, const SetterCall& c) {
    out << c.what << "(" << c.value;
    if (c.what == 'W') out << ", " << c.second;
    return out << ")";
}

// Records each setter request in order, then forwards it to OfflineCamera so fields such as
// m_wbRed still change.
class RecordingCamera : public OfflineCamera {
  public:
    // A 64 x 48 sensor with target brightness 100, auto gain capped at 100 and auto exposure at
    // one second.
    RecordingCamera() : OfflineCamera(64, 48) {
        m_gainMin = 0;
        m_gainMax = 200;  // steps of 2, double steps of 4
        m_autoTargetBrightness = 100;
        m_autoMaxGain = 100;
        m_autoMaxExpSec = 1;
        m_exposureRows = 100;
        m_gain = 50;
    }
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override {
        calls.push_back({'E', static_cast<std::int64_t>(exposureUs)});
        return OfflineCamera::SetExp(exposureUs, autoExp);
    }
    bool SetGain(int gain, bool autoGain) override {
        calls.push_back({'G', gain});
        return OfflineCamera::SetGain(gain, autoGain);
    }
    void SetRGBBalance(int red, int blue, bool autoWB) override {
        calls.push_back({'W', red, blue});
        OfflineCamera::SetRGBBalance(red, blue, autoWB);
    }
    std::vector<SetterCall> calls;
};

// A frame whose measured brightness is b (every sample b - 1).
std::vector<unsigned char> FrameOfBrightness(const CCameraBase& cam, int b) {
    // The frame covers the sensor-side area, width and height each times the bin, one byte a
    // sample.
    const std::size_t n =
        static_cast<std::size_t>(cam.m_width * cam.m_bin) * cam.m_height * cam.m_bin;
    return std::vector<unsigned char>(n, static_cast<unsigned char>(b - 1));
}

TEST(AutoExpGain, OneStepPerBranch) {
    struct Case {
        const char* name;
        int brightness;
        bool autoExp, autoGain;
        std::uint64_t exposure;
        int rows, gain;
        std::vector<SetterCall> want;
    };
    // Brightness 85 and 115 sit inside the band and change nothing. Exposure cases fit the error
    // times the exposure over 400 when too bright and over 200 when too dark: 116 from 200000
    // gives 200000 - 16 x 200000 / 400 = 192000, and 50 from 50000 gives 50000 + 50 x 50000 / 200
    // = 62500. With two or one exposure rows, small errors such as 125 and 75 leave the exposure
    // alone.
    const std::vector<Case> cases = {
        {"low edge of the band", 85, true, true, 50000, 100, 50, {}},
        {"high edge of the band", 115, true, true, 50000, 100, 50, {}},
        {"too bright, long exposure", 116, true, true, 200000, 100, 50, {{'E', 192000}}},
        {"too bright, long, auto gain off", 116, true, false, 200000, 100, 50, {{'E', 192000}}},
        {"too bright, auto exposure off: gain even without auto gain",
         140,
         false,
         false,
         50000,
         100,
         50,
         {{'G', 48}}},
        {"too bright, exposure only", 140, true, false, 50000, 100, 50, {{'E', 45000}}},
        {"too bright, exposure only, two rows damp near the band",
         125,
         true,
         false,
         50000,
         2,
         50,
         {}},
        {"too bright, exposure only, one row damps further", 140, true, false, 50000, 1, 50, {}},
        {"too bright, exposure only, two rows past the damping",
         140,
         true,
         false,
         50000,
         2,
         50,
         {{'E', 45000}}},
        {"too bright, both", 140, true, true, 50000, 100, 50, {{'E', 45000}, {'G', 48}}},
        {"too bright, both, few rows lower the gain twice",
         140,
         true,
         true,
         50000,
         2,
         50,
         {{'E', 45000}, {'G', 48}, {'G', 46}}},
        {"too bright, both, damped exposure still lowers the gain",
         125,
         true,
         true,
         50000,
         2,
         50,
         {{'G', 48}, {'G', 46}}},
        {"too bright, gain never below 1",
         140,
         true,
         true,
         50000,
         100,
         2,
         {{'E', 45000}, {'G', 1}}},
        {"too dark, auto exposure off: a double gain step",
         50,
         false,
         false,
         50000,
         100,
         50,
         {{'G', 54}}},
        {"too dark, auto exposure off, capped at the auto maximum",
         50,
         false,
         false,
         50000,
         100,
         98,
         {{'G', 100}}},
        {"too dark, exposure only", 50, true, false, 50000, 100, 50, {{'E', 62500}}},
        {"too dark, exposure only, capped at the maximum",
         50,
         true,
         false,
         900000,
         100,
         50,
         {{'E', 1000000}}},
        {"too dark, exposure only, damped", 75, true, false, 50000, 2, 50, {}},
        {"too dark, both, long: gain first",
         50,
         true,
         true,
         200000,
         100,
         50,
         {{'G', 52}, {'G', 56}}},
        {"too dark, both, long, gain at its maximum: exposure",
         50,
         true,
         true,
         200000,
         100,
         100,
         {{'G', 100}, {'E', 250000}}},
        {"too dark, both, short",
         50,
         true,
         true,
         50000,
         100,
         50,
         {{'G', 52}, {'E', 62500}, {'G', 54}}},
        {"too dark, both, short, damped", 75, true, true, 50000, 2, 50, {{'G', 52}, {'G', 54}}},
    };
    // Each case starts from a fresh camera, so the call list holds only this step's requests.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCamera cam;
        cam.m_autoExp = c.autoExp;
        cam.m_autoGain = c.autoGain;
        cam.m_exposureUs = c.exposure;
        cam.m_exposureRows = c.rows;
        cam.m_gain = c.gain;
        const auto frame = FrameOfBrightness(cam, c.brightness);
        cam.AutoExpGain(frame.data());
        EXPECT_EQ(cam.calls, c.want);
    }
}

TEST(AutoExpGain, BrightnessScalesWithTheSoftwareBin) {
    RecordingCamera cam;
    // A 32 x 24 output binned by 2 in software reads a 64 x 48 frame.
    cam.SetResolution(32, 24, 2, IMAGE_8BIT);
    cam.m_autoExp = true;
    cam.m_exposureUs = 200000;
    // 29 + 1 = 30, four summed samples: 120, too bright.
    const auto frame = FrameOfBrightness(cam, 30);
    cam.AutoExpGain(frame.data());
    ASSERT_EQ(cam.calls.size(), 1u);
    // 200000 - 20 x 200000 / 400 = 190000.
    EXPECT_EQ(cam.calls[0], (SetterCall{'E', 200000 - 20 * 200000 / 400}));
    // The sensor's own bin sums already: no scaling.
    cam.calls.clear();
    // With the hardware bin flag set the same frame measures 30, far under the target, so exposure
    // rises.
    cam.m_hardwareBin = true;
    const auto binned = FrameOfBrightness(cam, 30);
    cam.AutoExpGain(binned.data());
    ASSERT_EQ(cam.calls.size(), 1u);
    EXPECT_EQ(cam.calls[0].what, 'E');
    EXPECT_GT(cam.calls[0].value, 200000);
}

TEST(AutoExpGain, SixteenBitFramesAreMeasuredOnTheModelsByte) {
    // The two models differ only in which byte of each two-byte sample the measurement reads.
    for (const char* model : {"Grelva Omk120MM", "Grelva Omk136MC"}) {
        SCOPED_TRACE(model);
        RecordingCamera cam;
        cam.m_modelName = model;
        cam.m_output16Bits = true;
        cam.m_autoExp = true;
        cam.m_exposureUs = 200000;
        // Low bytes 49 (dark), high bytes 199 (bright).
        std::vector<unsigned char> frame(2 * 64 * 48);
        for (std::size_t i = 0; i < frame.size(); i += 2) frame[i] = 49, frame[i + 1] = 199;
        cam.AutoExpGain(frame.data());
        ASSERT_EQ(cam.calls.size(), 1u);
        // The first model reads the low byte 49, dark, and lengthens exposure; the other reads
        // 199, bright, and shortens it.
        const bool lowByte = std::string(model) == "Grelva Omk120MM";
        if (lowByte)
            EXPECT_GT(cam.calls[0].value, 200000);
        else
            EXPECT_LT(cam.calls[0].value, 200000);
    }
}

TEST(AutoExpGain, ARegionWithoutSamplePointsChangesNothing) {
    RecordingCamera cam;
    // Two samples a side: none lies strictly inside the middle three fifths.
    cam.SetResolution(2, 2, 1, IMAGE_8BIT);
    cam.m_autoExp = true;
    const std::vector<unsigned char> frame(4, 0);
    cam.AutoExpGain(frame.data());
    EXPECT_TRUE(cam.calls.empty());
}

// A gain range of 99 gives a step of one: brightness 200 lowers the gain from 50 to 49, where the
// default range of 200 moves it by 2.
TEST(AutoExpGain, AGainRangeBelowAHundredStillMovesByOne) {
    RecordingCamera cam;
    cam.m_gainMin = 1;
    cam.m_gainMax = 100;
    const auto frame = FrameOfBrightness(cam, 200);
    cam.AutoExpGain(frame.data());
    EXPECT_EQ(cam.calls, (std::vector<SetterCall>{{'G', 49}}));
}

// A mosaic of phase RG with the given colour levels and a texture, so that every block has
// a spread to weigh it by.
std::vector<unsigned char> Mosaic(int width, int height, int red, int green, int blue) {
    std::vector<unsigned char> frame(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Even rows alternate red and green, odd rows green and blue, with red at (0, 0).
            const int level =
                (y % 2 == 0) ? (x % 2 == 0 ? red : green) : (x % 2 == 0 ? green : blue);
            // The texture shifts each 2 x 2 cell by -9, -3, 3 or 9, cycling along the diagonals,
            // and the clamp keeps extreme levels inside a byte.
            const int texture = ((x / 2 + y / 2) % 4) * 6 - 9;
            frame[static_cast<std::size_t>(y) * width + x] =
                static_cast<unsigned char>(std::clamp(level + texture, 0, 255));
        }
    return frame;
}

class WhiteBalance : public ::testing::Test {
  protected:
    // A colour RG sensor with both factors at 50 and auto white balance on, so each test starts
    // from a neutral balance.
    void SetUp() override {
        cam.m_isColor = true;
        cam.m_bayerPattern = BAYER_RG;
        cam.m_wbRed = 50;
        cam.m_wbBlue = 50;
        cam.m_autoWB = true;
    }
    // Builds a full 64 x 48 mosaic of the given levels and runs one white balance step on it.
    void Step(int red, int green, int blue) {
        const auto frame = Mosaic(64, 48, red, green, blue);
        cam.AutoWhiBal(frame.data());
    }
    RecordingCamera cam;
};

TEST_F(WhiteBalance, AGreySceneKeepsTheBalance) {
    Step(100, 102, 98);
    EXPECT_TRUE(cam.calls.empty());
}

// Channels 8 away from green pass while auto exposure runs, but trigger one balance call once it
// is off.
TEST_F(WhiteBalance, AutoExposureToleratesDifferencesUpToTen) {
    cam.m_autoExp = true;
    Step(92, 100, 108);
    EXPECT_TRUE(cam.calls.empty());
    cam.m_autoExp = false;
    Step(92, 100, 108);
    EXPECT_EQ(cam.calls.size(), 1u);
}

// Red above green lowers the red factor, blue below green raises the blue one, and the base setter
// stores the new red factor.
TEST_F(WhiteBalance, AColourCastMovesTheFactorsTowardGreen) {
    Step(150, 100, 60);
    ASSERT_EQ(cam.calls.size(), 1u);
    EXPECT_LT(cam.calls[0].value, 50);   // too much red: less
    EXPECT_GT(cam.calls[0].second, 50);  // too little blue: more
    EXPECT_EQ(cam.m_wbRed, cam.calls[0].value);
}

TEST_F(WhiteBalance, SmallFactorsAreNudgedByOne) {
    cam.m_wbRed = 3;
    // R about 50, G about 60: 3 x 60 / 51 stays 3, and is raised to 4.
    Step(50, 60, 60);
    ASSERT_EQ(cam.calls.size(), 1u);
    EXPECT_EQ(cam.calls[0].value, 4);
}

// Neither a mono sensor nor 16-bit output gets a balance request, even for a strong cast.
TEST_F(WhiteBalance, MonochromeAndSixteenBitOutputAreLeftAlone) {
    cam.m_isColor = false;
    Step(150, 100, 60);
    cam.m_isColor = true;
    cam.m_output16Bits = true;
    Step(150, 100, 60);
    EXPECT_TRUE(cam.calls.empty());
}

TEST_F(WhiteBalance, CellsAtTheFrameEdgeStayInsideIt) {
    // 16 x 16: the last block's cells would reach a column and a row past the frame.
    cam.SetResolution(16, 16, 1, IMAGE_8BIT);
    const auto frame = Mosaic(16, 16, 150, 100, 60);
    cam.AutoWB_RAW(frame.data());  // the sanitizers see any read outside
    EXPECT_EQ(cam.calls.size(), 1u);
}

// Flat levels per colour, 90 red, 60 green and 30 blue, make every mean and deviation exact.
TEST(VarianceAndMean, PerColourOverTheCellGrid) {
    OfflineCamera cam(20, 20);
    cam.m_bayerPattern = BAYER_RG;
    std::vector<unsigned char> flat(400);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            flat[y * 20 + x] = (y % 2 == 0) ? (x % 2 == 0 ? 90 : 60) : (x % 2 == 0 ? 60 : 30);
    int dr = 0, dg = 0, db = 0, ar = 0, ag = 0, ab = 0;
    // dr, dg and db are read as flags before they are written as results.
    cam.Get_variance_ave_RAW(flat.data(), 0, 0, 20, 20, 20, 20, &dr, &dg, &db, &ar, &ag, &ab);
    // 100 red, 200 green, 100 blue samples; means divide by the count plus one.
    EXPECT_EQ(ar, 90 * 100 / 101);
    EXPECT_EQ(ag, 60 * 200 / 201);
    EXPECT_EQ(ab, 30 * 100 / 101);
    // Flags clear: one a sample, over the count plus one.
    EXPECT_EQ(dr, 0);
    EXPECT_EQ(dg, 0);
    // Flags set: the mean absolute deviation from the mean.
    dr = dg = db = 1;
    cam.Get_variance_ave_RAW(flat.data(), 0, 0, 20, 20, 20, 20, &dr, &dg, &db, &ar, &ag, &ab);
    EXPECT_EQ(dr, 100 * (90 - 89) / 101);
    EXPECT_EQ(dg, 200 * (60 - 59) / 201);
    // A software bin scales the means, capped at 255.
    cam.m_bin = 2;
    cam.Get_variance_ave_RAW(flat.data(), 0, 0, 20, 20, 20, 20, &dr, &dg, &db, &ar, &ag, &ab);
    EXPECT_EQ(ar, 255);
    // Blue's mean 29 times the bin area 4 is 116, under the cap; red's 89 x 4 = 356 is capped to
    // 255.
    EXPECT_EQ(ab, 29 * 4);
}

}  // namespace
