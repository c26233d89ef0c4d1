// The camera's settings file ("setting_top.ini" or "setting_top_side.ini" in the working
// directory) and its raw reference image.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "camera/main_camera.h"
#include "common/sensor_helpers.h"
#include "platform/c_number.h"
#include "platform/debug_log.h"
#include "platform/file_replace.h"
#include "platform/profile.h"

namespace {

// The five area sections, in the order of the pairs in m_clubAreas.
constexpr const char* kAreaSections[CMainCamera::kClubAreas] = {
    "driverArea", "ironArea", "ironArea_Rough", "ironArea_Bunker", "putterArea"};

constexpr const char* kSettingSection = "setting";

// What a stored integer is held to: a range in which the arithmetic that uses it cannot
// overflow, and which holds every value the program itself stores.
struct IntRange {
    int min;
    int max;
};
// Flags and choices, which are only compared.
constexpr IntRange kAnyInt{INT_MIN, INT_MAX};
// Positions and sizes in pixels: within the sensor's size either way, so that region moves
// and search areas made from them stay far inside the int range.
constexpr IntRange kAcross{-SENSOR_PIXEL_WIDTH, SENSOR_PIXEL_WIDTH};
constexpr IntRange kDown{-SENSOR_PIXEL_HEIGHT, SENSOR_PIXEL_HEIGHT};
// The camera's controls, as far as the camera model takes them: the exposure in microseconds
// (at most 4 s), the gain and the gamma.
constexpr IntRange kExposure{0, 4000000};
constexpr IntRange kGain{0, 480};
constexpr IntRange kGamma{0, 100};
// The calibration's meter is c x 189 / dy with c at most 67 and dy at least one row either way.
constexpr IntRange kMeter{-67 * 189, 67 * 189};

// Values are read as text (at most 255 bytes, as the settings have always been read) and
// converted by the strict decimal reading (platform/c_number.h): a value that is no number
// reads as 0, an integer is held to its range, and a value that is not a finite number reads
// as the key's default.
class SettingsReader {
  public:
    explicit SettingsReader(const std::string& path) : m_path(path) {
        std::error_code error;
        m_file = platform::profile::Snapshot::Load(path, error);
        ReportNotReadable(path, error);
    }

    int Int(std::string_view section, std::string_view key, int defaultValue,
            IntRange range) const {
        const std::string text = Text(section, key, platform::c_number::FormatInt(defaultValue));
        NoteTextAfterNumber(section, key, text, false);
        return platform::c_number::ParseDecimalInt(text, range.min, range.max)
            .value_or(defaultValue);
    }
    float Float(std::string_view section, std::string_view key, float defaultValue) const {
        const std::string text = Text(section, key, platform::c_number::FormatDouble(defaultValue));
        NoteTextAfterNumber(section, key, text, true);
        return platform::c_number::ParseDecimalFloat(text).value_or(defaultValue);
    }

  private:
    // A hand-edited value such as "96,194587" reads as 96 and is saved back so: said before
    // that happens.
    void NoteTextAfterNumber(std::string_view section, std::string_view key,
                             const std::string& text, bool real) const {
        const std::string_view rest = platform::c_number::TextAfterDecimal(text, real);
        if (rest.empty()) return;
        platform::debug_log::Printf(
            "-> %s - [%.*s] %.*s = \"%s\" : \"%s\" after the number is not read <-\n",
            m_path.c_str(), static_cast<int>(section.size()), section.data(),
            static_cast<int>(key.size()), key.data(), Shown(text).c_str(), Shown(rest).c_str());
    }

    // A zero byte is text after the number like any other, and must show in the line.
    static std::string Shown(std::string_view text) {
        std::string shown;
        for (const char c : text) {
            if (c == '\0')
                shown += "\\0";
            else
                shown += c;
        }
        return shown;
    }

    // The value's every byte up to the reading's limit, a zero byte included.
    std::string Text(std::string_view section, std::string_view key,
                     std::string_view defaultText) const {
        char value[256] = {};
        const std::size_t length = m_file.ReadString(section, key, defaultText, value);
        return std::string(value, length);
    }

    std::string m_path;
    platform::profile::Snapshot m_file;
};

// A failed write changes nothing in the file; the settings stay in the members.
void Commit(const platform::profile::Batch& settings, const std::string& file) {
    std::error_code error;
    if (!settings.Commit(file, error)) ReportNotWritten(file, error);
}

const char* CheckPointSection(bool ballDirectionMode) {
    return ballDirectionMode ? "zigArea_adj_ball" : "zigArea";
}

std::string UpperKey(char axis, int column, int row) {
    return std::string(1, axis) + std::to_string(column) + std::to_string(row);
}

std::string LowerKey(char axis, int point) {
    return std::string(1, axis) + std::to_string(point);
}

// A stored coordinate outside 1 .. size - 1 reads as 0; the point then has to fit inside.
int CheckPointCoordinate(int value, int size, int pointSize) {
    if (value < 1 || value >= size) value = 0;
    return value < size - pointSize ? value : size - pointSize;
}

}  // namespace

void CMainCamera::LoadSettings() {
    const SettingsReader ini(SettingsPath());
    const int width = m_whiteNum.m_roiWidth;
    const int height = m_whiteNum.m_roiHeight;
    const int pointWidth = m_whiteNum.m_pointWidth;
    const int pointHeight = m_whiteNum.m_pointHeight;

    m_exposure = ini.Int(kSettingSection, "exposure", 1000, kExposure);
    m_gain = ini.Int(kSettingSection, "gain", 300, kGain);
    m_gamma = ini.Int(kSettingSection, "gamma", 50, kGamma);
    m_vflip = ini.Int(kSettingSection, "vflip", 1, kAnyInt);
    m_hflip = ini.Int(kSettingSection, "hflip", 1, kAnyInt);
    // The camera always runs unflipped, whatever the file says.
    m_vflip = 0;
    m_hflip = 0;

    {
        std::lock_guard lock(m_areaLock);
        const char* section = CheckPointSection(m_ballDirectionMode);
        auto place = [&](CRectT& point, const std::string& xKey, const std::string& yKey) {
            const int x =
                CheckPointCoordinate(ini.Int(section, xKey, 0, kAcross), width, pointWidth);
            const int y =
                CheckPointCoordinate(ini.Int(section, yKey, 0, kDown), height, pointHeight);
            point.Set(x, y, pointWidth, pointHeight);
        };
        for (int column = 0; column < 2; ++column)
            for (int row = 0; row < 3; ++row)
                place(m_checkPoints.upperRects[3 * column + row], UpperKey('x', column, row),
                      UpperKey('y', column, row));
        for (int point = 0; point < kLowerCheckPoints; ++point)
            place(m_checkPoints.lowerRects[point], LowerKey('x', point), LowerKey('y', point));

        // The areas as set up; their moved copies follow the region and stay as they are.
        for (int area = 0; area < kClubAreas; ++area)
            m_clubAreas[area][0].Set(ini.Int(kAreaSections[area], "x", 0, kAcross),
                                     ini.Int(kAreaSections[area], "y", 0, kDown),
                                     ini.Int(kAreaSections[area], "width", 60, kAcross),
                                     ini.Int(kAreaSections[area], "height", 60, kDown));
    }

    m_cameraPosition.x = ini.Int("cameraPosition", "x", 0, kAcross);
    m_cameraPosition.y = ini.Int("cameraPosition", "y", 0, kDown);

    SetMeter(ini.Int("meterForImageRatio", "meter", 67, kMeter));

    m_zeroAngle = ini.Float("zeroAngle", "zeroAngle", 0.0f);
    m_leftImageWidthFromTeePosition = ini.Float("zeroAngle", "leftImageWidthFromTeePosition", 0.0f);
    m_rightImageWidthFromTeePosition =
        ini.Float("zeroAngle", "rightImageWidthFromTeePosition", 0.0f);

    // The corrections are read first and stored as one set, under the lock that a shot's copy
    // of them takes: a shot sees the values of one load, never some of each.
    CorrectionSettings loaded;
    loaded.shotAngleAdj = ini.Float("HAngleAdj", "shotAngleAdj", 0.0f);
    loaded.HAngleAdjForPlus = ini.Float("HAngleAdj", "angleAdj", 0.0f);
    loaded.HAngleAdjForPlusForPutter = ini.Float("HAngleAdj", "angleAdjForPutter", 0.0f);
    loaded.VAngleDriverAdjForMulti = ini.Float("VAngleAdj", "driver", 0.0f);
    loaded.VAngleIronAdjForMulti = ini.Float("VAngleAdj", "iron", 0.0f);
    loaded.VAngleDriverAdjForPlus = ini.Float("VAngleAdj", "angleDriverAdj", 0.0f);
    loaded.VAngleIronAdjForPlus =
        ini.Float("VAngleAdj", "angleIronAdj", kDefaultVAngleIronAdjForPlus);
    loaded.speedAdjForMulti = ini.Float("SpeedAdj", "speed", 0.0f);
    loaded.speedPuttingAdjForMulti = ini.Float("SpeedAdj", "speedPutting", 0.0f);
    loaded.speedDriverAdjForMulti =
        ini.Float("SpeedAdj", "speedDriver", kDefaultSpeedDriverAdjForMulti);
    loaded.speedIronAdjForMulti = ini.Float("SpeedAdj", "speedIron", 0.0f);
    loaded.speedRoughAdjForMulti = ini.Float("SpeedAdj", "speedRough", 0.0f);
    loaded.speedBunkerAdjForMulti = ini.Float("SpeedAdj", "speedBunker", 0.0f);
    loaded.speedBelow10AdjForMulti =
        ini.Float("SpeedAdj", "speedBelow10", kDefaultSpeedBelow10AdjForMulti);
    loaded.speedBelow20AdjForMulti =
        ini.Float("SpeedAdj", "speedBelow20", kDefaultSpeedBelow20AdjForMulti);
    loaded.steepSlowShotVAngle =
        ini.Float("SpeedAdj", "steepSlowVAngle", kDefaultSteepSlowShotVAngle);
    loaded.sideSpinAdjForMulti = ini.Float("SideSpinAdj", "spin", 0.0f);
    loaded.sideSpinAdjForMulti_Slice = ini.Float("SideSpinAdj", "spin_slice", 0.0f);
    m_secondImgIndexForSideSpin = ini.Int("SideSpinAdj", "secondImgIndexForSideSpin", 2, kAnyInt);
    loaded.sideSpinAdjForPlus = ini.Float("SideSpinAdj", "spin_plus", 0.0f);
    loaded.backSpinAdjForMulti = ini.Float("BackSpinAdj", "spin", 0.0f);
    EditCorrectionSettings([&loaded](CorrectionSettings& values) { values = loaded; });

    m_isRightHand = ini.Int("SensorSetting", "isRightHand", -1, kAnyInt);
    m_autoGain = ini.Int("SensorSetting", "autoGain", 0, kAnyInt);
    m_driverReady = ini.Int("SensorSetting", "driverReady", 0, kAnyInt);
}

void CMainCamera::SaveSettings() {
    m_vflip = 0;
    m_hflip = 0;

    platform::profile::Batch ini;
    ini.SetInt(kSettingSection, "exposure", m_exposure);
    ini.SetInt(kSettingSection, "gain", m_gain);
    ini.SetInt(kSettingSection, "gamma", m_gamma);
    ini.SetInt(kSettingSection, "vflip", m_vflip);
    ini.SetInt(kSettingSection, "hflip", m_hflip);

    {
        std::lock_guard lock(m_areaLock);
        const char* section = CheckPointSection(m_ballDirectionMode);
        for (int column = 0; column < 2; ++column) {
            for (int row = 0; row < 3; ++row) {
                const CRectT& point = m_checkPoints.upperRects[3 * column + row];
                ini.SetInt(section, UpperKey('x', column, row), point.m_x);
                ini.SetInt(section, UpperKey('y', column, row), point.m_y);
            }
        }
        for (int point = 0; point < kLowerCheckPoints; ++point) {
            ini.SetInt(section, LowerKey('x', point), m_checkPoints.lowerRects[point].m_x);
            ini.SetInt(section, LowerKey('y', point), m_checkPoints.lowerRects[point].m_y);
        }
        for (int area = 0; area < kClubAreas; ++area) {
            const CRectT& setUp = m_clubAreas[area][0];
            ini.SetInt(kAreaSections[area], "x", setUp.m_x);
            ini.SetInt(kAreaSections[area], "y", setUp.m_y);
            ini.SetInt(kAreaSections[area], "width", setUp.m_width);
            ini.SetInt(kAreaSections[area], "height", setUp.m_height);
        }
    }

    ini.SetInt("cameraPosition", "x", m_cameraPosition.x);
    ini.SetInt("cameraPosition", "y", m_cameraPosition.y);
    ini.SetInt("meterForImageRatio", "meter", m_meterForImageRatio);

    ini.SetDouble("zeroAngle", "zeroAngle", m_zeroAngle);
    ini.SetDouble("zeroAngle", "leftImageWidthFromTeePosition", m_leftImageWidthFromTeePosition);
    ini.SetDouble("zeroAngle", "rightImageWidthFromTeePosition", m_rightImageWidthFromTeePosition);

    const CorrectionSettings corrections = GetCorrectionSettings();
    ini.SetDouble("HAngleAdj", "shotAngleAdj", corrections.shotAngleAdj);
    ini.SetDouble("HAngleAdj", "angleAdj", corrections.HAngleAdjForPlus);
    ini.SetDouble("HAngleAdj", "angleAdjForPutter", corrections.HAngleAdjForPlusForPutter);

    ini.SetDouble("VAngleAdj", "driver", corrections.VAngleDriverAdjForMulti);
    ini.SetDouble("VAngleAdj", "iron", corrections.VAngleIronAdjForMulti);
    ini.SetDouble("VAngleAdj", "angleDriverAdj", corrections.VAngleDriverAdjForPlus);
    ini.SetDouble("VAngleAdj", "angleIronAdj", corrections.VAngleIronAdjForPlus);

    ini.SetDouble("SpeedAdj", "speed", corrections.speedAdjForMulti);
    ini.SetDouble("SpeedAdj", "speedPutting", corrections.speedPuttingAdjForMulti);
    ini.SetDouble("SpeedAdj", "speedDriver", corrections.speedDriverAdjForMulti);
    ini.SetDouble("SpeedAdj", "speedIron", corrections.speedIronAdjForMulti);
    ini.SetDouble("SpeedAdj", "speedRough", corrections.speedRoughAdjForMulti);
    ini.SetDouble("SpeedAdj", "speedBunker", corrections.speedBunkerAdjForMulti);
    ini.SetDouble("SpeedAdj", "speedBelow10", corrections.speedBelow10AdjForMulti);
    ini.SetDouble("SpeedAdj", "speedBelow20", corrections.speedBelow20AdjForMulti);
    ini.SetDouble("SpeedAdj", "steepSlowVAngle", corrections.steepSlowShotVAngle);

    ini.SetDouble("SideSpinAdj", "spin", corrections.sideSpinAdjForMulti);
    ini.SetDouble("SideSpinAdj", "spin_slice", corrections.sideSpinAdjForMulti_Slice);
    ini.SetInt("SideSpinAdj", "secondImgIndexForSideSpin", m_secondImgIndexForSideSpin);
    ini.SetDouble("SideSpinAdj", "spin_plus", corrections.sideSpinAdjForPlus);

    ini.SetDouble("BackSpinAdj", "spin", corrections.backSpinAdjForMulti);

    ini.SetInt("SensorSetting", "isRightHand", m_isRightHand);
    ini.SetInt("SensorSetting", "autoGain", m_autoGain);
    ini.SetInt("SensorSetting", "driverReady", m_driverReady);

    Commit(ini, SettingsPath());
}

void CMainCamera::SaveGain() {
    platform::profile::Batch ini;
    ini.SetInt(kSettingSection, "gain", m_gain);
    Commit(ini, SettingsPath());
}

void CMainCamera::SaveReferenceImage() {
    // Not m_frame: the capture thread moves its buffers round.
    if (!m_referenceImage) return;
    const std::size_t bytes = FrameBytes();
    // The latest whole frame: m_frame is the capture thread's, mid-read at any time.
    if (!m_frameSnapshot.CopyLatest(m_referenceImage.get())) return;
    const char* file = m_sensorType == SENSOR_TOP_MAIN ? "./setting.bmp" : "./setting_side.bmp";
    // Replaced whole, so a crash while writing never leaves half an image behind.
    std::error_code error;
    if (!platform::ReplaceFile(
            file, std::string_view(reinterpret_cast<const char*>(m_referenceImage.get()), bytes),
            error))
        ReportNotWritten(file, error);
}
