// Per-model settings in the registry store, in a temporary store directory.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/testing/temp_env.h"
#include "support/bmp_files.h"
#include "support/offline_camera.h"

namespace {

using platform::registry::Key;
using platform::registry::Status;
using platform::registry::ValueType;

// Registry path under which every test here saves and loads. The fixture points the store at a
// fresh temporary directory, so the key is absent at the start of each test.
constexpr const wchar_t* kKey = L"SOFTWARE\\OmkTestMC";

// Members are built in declaration order, so dir exists before store copies its path into
// OCELLAN_REGISTRY_DIR. Each test therefore gets its own empty store, which is removed again
// afterwards.
class Settings : public ::testing::Test {
  protected:
    platform::testing::TempDir dir;
    platform::testing::ScopedEnv store{"OCELLAN_REGISTRY_DIR", dir.Path().c_str()};

    // Writes one raw value under kKey with the chosen type, without going through SaveSetting, so
    // a test can plant odd widths and types. The stored size is sizeof(T): 8 bytes for
    // std::uint64_t even when the type says Dword, and 256 for a char[256].
    template <class T>
    void Store(const wchar_t* name, ValueType type, const T& value) {
        Key key;
        // Create opens or makes the key. An ASSERT failing inside a void helper returns from Store
        // only; the calling test carries on.
        ASSERT_EQ(Key::Create(kKey, key), Status::Ok);
        ASSERT_EQ(key.Set(name, type, std::as_bytes(std::span<const T, 1>(&value, 1))), Status::Ok);
        ASSERT_EQ(key.Close(), Status::Ok);
    }

    // Reads one value under kKey. data is first given 512 bytes as the read buffer, then trimmed
    // to the size the query reports, or emptied when the query failed. The result carries the
    // status, type and stored size.
    platform::registry::QueryResult Stored(const wchar_t* name, std::vector<std::byte>& data) {
        Key key;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from a function
        // returning void.
        EXPECT_EQ(Key::Open(kKey, key), Status::Ok);
        data.assign(512, std::byte{0});
        auto result = key.Query(name, data);
        data.resize(result.status == Status::Ok ? result.size : 0);
        return result;
    }
};

// Every saved field set to a value unlike the constructor's.
void SetEverything(CCameraBase& cam) {
    // Each value differs from what the constructor gives, so a field that is not saved or not
    // loaded shows up as a mismatch after loading.
    cam.m_exposureUs = 54321;
    cam.m_gain = 123;
    cam.m_gamma = 61;
    cam.m_brightness = 17;
    cam.m_fclk = 74250;
    cam.m_bandwidthPerc = 77;
    // The power is stored as a whole-percent Dword, so 45.8 comes back as 45.
    cam.m_coolerPowerPerc = 45.8f;
    cam.m_targetTemp = -12;
    cam.m_overclockPerc = 15;
    cam.m_autoBL = true;
    // The four black-level offsets are signed and stored as one byte each, so -3 travels as 0xFD.
    cam.m_blOffsetOO = -3;
    cam.m_blOffsetEE = 4;
    cam.m_blOffsetOE = -5;
    cam.m_blOffsetEO = 6;
    cam.m_autoMaxGain = 240;
    cam.m_autoMaxExpSec = 4;
    cam.m_autoTargetBrightness = 140;
    cam.m_flipRow = true;
    cam.m_flipColumn = true;
    cam.m_wbRed = 52;
    cam.m_wbBlue = 95;
    cam.m_autoExp = true;
    cam.m_autoGain = true;
    cam.m_autoBandwidth = true;
    cam.m_rawOutput = true;
    cam.m_highSpeedMode = true;
    cam.m_autoWB = true;
    cam.m_timeMark = true;
    cam.m_hpcEnabled = true;
    cam.m_hardwareBin = true;
    // The path, space included, is saved from the fixed char buffer as one 256-byte binary value.
    std::strcpy(cam.m_darkBmpPath, "/tmp/dark frame.bmp");
}

// Saves from one camera and loads into a second, fresh one, so each field can only come back
// through the store.
TEST_F(Settings, EverySavedValueComesBack) {
    OfflineCamera saved;
    SetEverything(saved);
    saved.SaveSetting(kKey);

    OfflineCamera loaded;
    loaded.LoadSetting(kKey);
    EXPECT_EQ(loaded.m_exposureUs, 54321u);
    EXPECT_EQ(loaded.m_gain, 123);
    EXPECT_EQ(loaded.m_gamma, 61);
    EXPECT_EQ(loaded.m_brightness, 17);
    EXPECT_EQ(loaded.m_fclk, 74250);
    EXPECT_EQ(loaded.m_bandwidthPerc, 77);  // saved from a USB2 port: the USB2 value
    // Nothing sets this on the saving side, and a save from a USB2 port writes no USB3 value, so
    // the field keeps 0.
    EXPECT_EQ(loaded.m_bandwidthUSB3, 0);
    EXPECT_EQ(loaded.m_coolerPowerPerc, 45.0f);  // whole percent
    EXPECT_EQ(loaded.m_targetTemp, -12);
    EXPECT_EQ(loaded.m_overclockPerc, 15);
    EXPECT_TRUE(loaded.m_autoBL);
    EXPECT_EQ(loaded.m_blOffsetOO, -3);
    EXPECT_EQ(loaded.m_blOffsetEE, 4);
    EXPECT_EQ(loaded.m_blOffsetOE, -5);
    EXPECT_EQ(loaded.m_blOffsetEO, 6);
    EXPECT_EQ(loaded.m_autoMaxGain, 240);
    EXPECT_EQ(loaded.m_autoMaxExpSec, 4);
    EXPECT_EQ(loaded.m_autoTargetBrightness, 140);
    EXPECT_TRUE(loaded.m_flipRow);
    EXPECT_TRUE(loaded.m_flipColumn);
    EXPECT_EQ(loaded.m_wbRed, 52);
    EXPECT_EQ(loaded.m_wbBlue, 95);
    EXPECT_TRUE(loaded.m_autoExp);
    EXPECT_TRUE(loaded.m_autoGain);
    EXPECT_TRUE(loaded.m_autoBandwidth);
    EXPECT_TRUE(loaded.m_rawOutput);
    EXPECT_TRUE(loaded.m_highSpeedMode);
    EXPECT_TRUE(loaded.m_autoWB);
    EXPECT_TRUE(loaded.m_timeMark);
    EXPECT_TRUE(loaded.m_hpcEnabled);
    EXPECT_TRUE(loaded.m_hardwareBin);
    // SetEverything leaves m_darkSubtract at its default, so the CutDark value saved is off, and
    // it loads back off.
    EXPECT_FALSE(loaded.m_darkSubtract);
    EXPECT_STREQ(loaded.m_darkBmpPath, "/tmp/dark frame.bmp");
}

// Checks the layout SaveSetting writes, independent of LoadSetting: each value's registry type and
// its size in bytes.
TEST_F(Settings, ValuesAreStoredWithTheirTypesAndWidths) {
    OfflineCamera cam;
    SetEverything(cam);
    cam.SaveSetting(kKey);
    struct Case {
        const wchar_t* name;
        ValueType type;
        std::uint32_t size;
    };
    // Flags are one-byte Binary values, and BMPPATH is the whole 256-byte buffer. The black-level
    // offsets are typed Dword but hold only one byte.
    const Case cases[] = {
        {L"Exposure", ValueType::Dword, 4},
        {L"Gain", ValueType::Dword, 4},
        {L"Gamma", ValueType::Dword, 4},
        {L"Brightness", ValueType::Dword, 4},
        {L"Fclk", ValueType::Dword, 4},
        {L"FPSPercentageUSB2", ValueType::Dword, 4},
        {L"CoolPowerPctg", ValueType::Dword, 4},
        {L"TargetTemp", ValueType::Dword, 4},
        {L"OverCLKPerc", ValueType::Dword, 4},
        {L"AutoBL", ValueType::Binary, 1},
        {L"OO", ValueType::Dword, 1},
        {L"EE", ValueType::Dword, 1},
        {L"OE", ValueType::Dword, 1},
        {L"EO", ValueType::Dword, 1},
        {L"AutoGainMax", ValueType::Dword, 4},
        {L"AutoExpMax", ValueType::Dword, 4},
        {L"DestBrightness", ValueType::Dword, 4},
        {L"FlipRow", ValueType::Binary, 1},
        {L"FlipColumn", ValueType::Binary, 1},
        {L"WB_Red", ValueType::Dword, 4},
        {L"WB_Blue", ValueType::Dword, 4},
        {L"AutoExp", ValueType::Binary, 1},
        {L"AutoGain", ValueType::Binary, 1},
        {L"AutoFPS", ValueType::Binary, 1},
        {L"RawOutput", ValueType::Binary, 1},
        {L"HighSpeed", ValueType::Binary, 1},
        {L"AutoWB", ValueType::Binary, 1},
        {L"TimeMark", ValueType::Binary, 1},
        {L"HPC", ValueType::Binary, 1},
        {L"HardwareBin", ValueType::Binary, 1},
        {L"CutDark", ValueType::Binary, 1},
        {L"BMPPATH", ValueType::Binary, 256},
    };
    // Pins the table at one row per saved value, so a row added or dropped has to change this
    // count as well.
    static_assert(std::size(cases) == 32);
    for (const Case& c : cases) {
        // Narrows the wide name one character at a time for the trace message. That is enough for
        // these ASCII names.
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + std::wcslen(c.name)));
        std::vector<std::byte> data;
        auto result = Stored(c.name, data);
        ASSERT_EQ(result.status, Status::Ok);
        EXPECT_EQ(result.type, c.type);
        EXPECT_EQ(result.size, c.size);
    }
    std::vector<std::byte> data;
    // Saved from a USB2 port, so the USB3 bandwidth value is never written.
    EXPECT_EQ(Stored(L"FPSPercentageUSB3", data).status, Status::NotFound);
    ASSERT_EQ(Stored(L"OO", data).status, Status::Ok);
    // The one stored byte is -3 in two's complement, 0xFD, so it reads back as -3 only as a signed
    // char.
    EXPECT_EQ(static_cast<signed char>(data[0]), -3);
}

// With m_isUSB3Host set, the bandwidth is saved as the USB3 value. Loading fills m_bandwidthUSB3
// and leaves the loader's own m_bandwidthPerc of 80 alone, because no USB2 value exists.
TEST_F(Settings, OnAUsb3PortTheBandwidthGoesToTheUsb3Value) {
    OfflineCamera saved;
    saved.m_isUSB3Host = true;
    saved.m_bandwidthPerc = 90;
    saved.SaveSetting(kKey);
    OfflineCamera loaded;
    loaded.m_bandwidthPerc = 80;
    loaded.LoadSetting(kKey);
    EXPECT_EQ(loaded.m_bandwidthUSB3, 90);
    EXPECT_EQ(loaded.m_bandwidthPerc, 80);
}

// A stored exposure is capped at 100000 on load. 200000, 100001 and 0xFFFFFFFF all load as 100000,
// while 99999 and 100000 pass through unchanged.
TEST_F(Settings, LongStoredExposuresAreCapped) {
    struct Case {
        std::uint32_t stored;
        std::uint64_t loaded;
    };
    for (auto c : {Case{200000, 100000}, Case{100000, 100000}, Case{100001, 100000},
                   Case{99999, 99999}, Case{0xFFFFFFFF, 100000}}) {
        SCOPED_TRACE(c.stored);
        // Each case rewrites the same value in the same key, so it sees only its own stored
        // exposure.
        Store(L"Exposure", ValueType::Dword, c.stored);
        OfflineCamera cam;
        cam.LoadSetting(kKey);
        EXPECT_EQ(cam.m_exposureUs, c.loaded);
    }
}

// Loading from an absent key leaves every field as it was set before, and the load does not create
// the key; only SaveSetting does.
TEST_F(Settings, MissingKeyKeepsTheConstructorsValuesAndSaveCreatesIt) {
    OfflineCamera cam;
    cam.m_gain = 200;
    cam.m_exposureUs = 10000;
    cam.m_wbRed = 52;
    cam.m_coolerPowerPerc = 0.0f;
    cam.LoadSetting(kKey);
    EXPECT_EQ(cam.m_gain, 200);
    EXPECT_EQ(cam.m_exposureUs, 10000u);
    EXPECT_EQ(cam.m_wbRed, 52);
    // Not set by the test: 30 is what the OfflineCamera constructor gives.
    EXPECT_EQ(cam.m_autoMaxExpSec, 30);
    Key key;
    EXPECT_EQ(Key::Open(kKey, key), Status::NotFound);
    cam.SaveSetting(kKey);
    EXPECT_EQ(Key::Open(kKey, key), Status::Ok);
}

// The key exists but holds only Gain. Unlike the other fields, the missing power value sets the
// field to 0 rather than keeping 33.
TEST_F(Settings, AMissingPowerValueLoadsAsZero) {
    Store(L"Gain", ValueType::Dword, std::int32_t{5});
    OfflineCamera cam;
    cam.m_coolerPowerPerc = 33.0f;
    cam.LoadSetting(kKey);
    EXPECT_EQ(cam.m_coolerPowerPerc, 0.0f);
    EXPECT_EQ(cam.m_gain, 5);
}

TEST_F(Settings, ValuesThatDoNotFitKeepTheirFields) {
    // Eight bytes cannot go into a four-byte field; one byte changes only the low byte.
    Store(L"Gain", ValueType::Dword, std::uint64_t{7});
    // A one-byte value replaces only the low byte, so 0x1234 becomes 0x1221.
    Store(L"Gamma", ValueType::Dword, std::uint8_t{0x21});
    // Four bytes for a one-byte flag do not fit, so m_flipRow keeps its false default.
    Store(L"FlipRow", ValueType::Binary, std::uint32_t{1});
    OfflineCamera cam;
    cam.m_gain = 250;
    cam.m_gamma = 0x1234;
    cam.LoadSetting(kKey);
    EXPECT_EQ(cam.m_gain, 250);
    EXPECT_EQ(cam.m_gamma, 0x1221);
    EXPECT_FALSE(cam.m_flipRow);
}

// A flag byte reads as set whenever it is nonzero, so 7 loads as true. A stored 0 clears a field
// that was true beforehand.
TEST_F(Settings, StoredFlagsOtherThanOneStillReadAsSet) {
    Store(L"TimeMark", ValueType::Binary, std::uint8_t{7});
    Store(L"AutoExp", ValueType::Binary, std::uint8_t{0});
    OfflineCamera cam;
    cam.m_autoExp = true;
    cam.LoadSetting(kKey);
    EXPECT_TRUE(cam.m_timeMark);
    EXPECT_FALSE(cam.m_autoExp);
}

// 256 bytes with no terminator: the load keeps the first 255 and writes a zero after them, giving
// a 255-character string.
TEST_F(Settings, TheStoredPathIsAlwaysTerminated) {
    char path[256];
    std::memset(path, 'a', sizeof path);
    Store(L"BMPPATH", ValueType::Binary, path);
    OfflineCamera cam;
    cam.LoadSetting(kKey);
    EXPECT_EQ(std::string(cam.m_darkBmpPath), std::string(255, 'a'));
}

// A four-byte, unterminated value must replace the whole old path, so none of the longer old
// string may follow "/xyz".
TEST_F(Settings, ShortStoredPathsLeaveNoOldTail) {
    OfflineCamera cam;
    std::strcpy(cam.m_darkBmpPath, "/a/rather/long/old/path.bmp");
    const char shortPath[4] = {'/', 'x', 'y', 'z'};  // unterminated, as another writer left it
    Store(L"BMPPATH", ValueType::Binary, shortPath);
    cam.LoadSetting(kKey);
    EXPECT_STREQ(cam.m_darkBmpPath, "/xyz");
}

// With CutDark set and a readable 64 x 32 BMP at BMPPATH, loading turns subtraction on and fills
// both dark buffers. It also puts the camera back to the full sensor at bin 1.
TEST_F(Settings, StoredDarkSubtractionTakesTheWholeSensor) {
    TestBmp bmp;
    bmp.width = 64;
    bmp.height = 32;
    const std::string file = (dir.Path() / "dark.bmp").string();
    bmp.WriteTo(file);
    char path[256] = {};
    // strncpy copies at most 255 bytes, so the last byte of the zeroed buffer stays as the
    // terminator.
    std::strncpy(path, file.c_str(), sizeof path - 1);
    Store(L"BMPPATH", ValueType::Binary, path);
    Store(L"CutDark", ValueType::Binary, std::uint8_t{1});
    OfflineCamera cam(64, 32);
    // Starts from a binned 16 x 8 region, so the test can see the load reset it to 64 x 32 at bin
    // 1.
    cam.SetResolution(16, 8, 2, IMAGE_8BIT);
    cam.LoadSetting(kKey);
    EXPECT_EQ(cam.m_width, 64);
    EXPECT_EQ(cam.m_height, 32);
    EXPECT_EQ(cam.m_bin, 1);
    EXPECT_TRUE(cam.m_darkSubtract);
    EXPECT_EQ(cam.m_darkFull[64 * 3 + 5], bmp.pixel(3, 5));
    // The region is the whole sensor again, so the region buffer holds the same sample at the same
    // offset as the full one.
    EXPECT_EQ(cam.m_darkRoi[64 * 3 + 5], bmp.pixel(3, 5));

    // The stored file is gone: subtraction stays off.
    std::filesystem::remove(file);
    // A fresh camera reads the same key, whose CutDark is still on, but the path no longer opens.
    OfflineCamera without(64, 32);
    without.LoadSetting(kKey);
    EXPECT_FALSE(without.m_darkSubtract);
}

}  // namespace
