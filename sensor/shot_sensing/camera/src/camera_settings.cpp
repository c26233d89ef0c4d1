// The camera's settings file ("setting_top.ini" or "setting_top_side.ini" in the working
// directory) and its raw reference image.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "camera/main_camera.h"
#include "platform/c_number.h"
#include "platform/file_replace.h"
#include "platform/profile.h"

namespace {

// The five area sections, in the order of the pairs in m_clubAreas.
constexpr const char* kAreaSections[CMainCamera::kClubAreas] = {
    "driverArea", "ironArea", "ironArea_Rough", "ironArea_Bunker", "putterArea"};

constexpr const char* kSettingSection = "setting";

// Values are read as text (at most 255 bytes, as the settings have always been read) and
// converted like atoi and atof, so a value that is no number reads as 0.
class SettingsReader {
  public:
    explicit SettingsReader(const std::string& path)
        : m_file(platform::profile::Snapshot::Load(path)) {}

    int Int(std::string_view section, std::string_view key, std::string_view defaultText) const {
        return platform::c_number::ParseInt(Text(section, key, defaultText));
    }
    float Float(std::string_view section, std::string_view key,
                std::string_view defaultText) const {
        return static_cast<float>(platform::c_number::ParseDouble(Text(section, key, defaultText)));
    }

  private:
    std::string Text(std::string_view section, std::string_view key,
                     std::string_view defaultText) const {
        char value[256] = {};
        m_file.ReadString(section, key, defaultText, value);
        return value;
    }

    platform::profile::Snapshot m_file;
};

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

    m_exposure = ini.Int(kSettingSection, "exposure", "1000");
    m_gain = ini.Int(kSettingSection, "gain", "300");
    m_gamma = ini.Int(kSettingSection, "gamma", "50");
    m_vflip = ini.Int(kSettingSection, "vflip", "1");
    m_hflip = ini.Int(kSettingSection, "hflip", "1");
    // The camera always runs unflipped, whatever the file says.
    m_vflip = 0;
    m_hflip = 0;

    {
        std::lock_guard lock(m_areaLock);
        const char* section = CheckPointSection(m_ballDirectionMode);
        auto place = [&](CRectT& point, const std::string& xKey, const std::string& yKey) {
            const int x = CheckPointCoordinate(ini.Int(section, xKey, "0"), width, pointWidth);
            const int y = CheckPointCoordinate(ini.Int(section, yKey, "0"), height, pointHeight);
            point.Set(x, y, pointWidth, pointHeight);
        };
        for (int column = 0; column < 2; ++column)
            for (int row = 0; row < 3; ++row)
                place(m_upperCheckRects[3 * column + row], UpperKey('x', column, row),
                      UpperKey('y', column, row));
        for (int point = 0; point < kLowerCheckPoints; ++point)
            place(m_lowerCheckRects[point], LowerKey('x', point), LowerKey('y', point));

        // The areas as set up; their moved copies follow the region and stay as they are.
        for (int area = 0; area < kClubAreas; ++area)
            m_clubAreas[area][0].Set(ini.Int(kAreaSections[area], "x", "0"),
                                     ini.Int(kAreaSections[area], "y", "0"),
                                     ini.Int(kAreaSections[area], "width", "60"),
                                     ini.Int(kAreaSections[area], "height", "60"));
    }

    m_cameraPosition.x = ini.Int("cameraPosition", "x", "0");
    m_cameraPosition.y = ini.Int("cameraPosition", "y", "0");

    SetMeter(ini.Int("meterForImageRatio", "meter", "67"));

    m_zeroAngle = ini.Float("zeroAngle", "zeroAngle", "0");
    m_leftImageWidthFromTeePosition = ini.Float("zeroAngle", "leftImageWidthFromTeePosition", "0");
    m_rightImageWidthFromTeePosition =
        ini.Float("zeroAngle", "rightImageWidthFromTeePosition", "0");

    m_shotAngleAdj = ini.Float("HAngleAdj", "shotAngleAdj", "0.0");
    m_HAngleAdjForPlus = ini.Float("HAngleAdj", "angleAdj", "0.0");
    m_HAngleAdjForPlusForPutter = ini.Float("HAngleAdj", "angleAdjForPutter", "0.0");

    m_VAngleDriverAdjForMulti = ini.Float("VAngleAdj", "driver", "0.0");
    m_VAngleIronAdjForMulti = ini.Float("VAngleAdj", "iron", "0.0");
    m_VAngleDriverAdjForPlus = ini.Float("VAngleAdj", "angleDriverAdj", "0.0");
    m_VAngleIronAdjForPlus = ini.Float("VAngleAdj", "angleIronAdj", "3.0");

    m_speedAdjForMulti = ini.Float("SpeedAdj", "speed", "0.0");
    m_speedPuttingAdjForMulti = ini.Float("SpeedAdj", "speedPutting", "0.0");

    m_sideSpinAdjForMulti = ini.Float("SideSpinAdj", "spin", "0.0");
    m_sideSpinAdjForMulti_Slice = ini.Float("SideSpinAdj", "spin_slice", "0.0");
    m_secondImgIndexForSideSpin = ini.Int("SideSpinAdj", "secondImgIndexForSideSpin", "2");
    m_sideSpinAdjForPlus = ini.Float("SideSpinAdj", "spin_plus", "0.0");

    m_backSpinAdjForMulti = ini.Float("BackSpinAdj", "spin", "0.0");

    m_isRightHand = ini.Int("SensorSetting", "isRightHand", "-1");
    m_autoGain = ini.Int("SensorSetting", "autoGain", "0");
    m_driverReady = ini.Int("SensorSetting", "driverReady", "0");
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
                const CRectT& point = m_upperCheckRects[3 * column + row];
                ini.SetInt(section, UpperKey('x', column, row), point.m_x);
                ini.SetInt(section, UpperKey('y', column, row), point.m_y);
            }
        }
        for (int point = 0; point < kLowerCheckPoints; ++point) {
            ini.SetInt(section, LowerKey('x', point), m_lowerCheckRects[point].m_x);
            ini.SetInt(section, LowerKey('y', point), m_lowerCheckRects[point].m_y);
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

    ini.SetDouble("HAngleAdj", "shotAngleAdj", m_shotAngleAdj);
    ini.SetDouble("HAngleAdj", "angleAdj", m_HAngleAdjForPlus);
    ini.SetDouble("HAngleAdj", "angleAdjForPutter", m_HAngleAdjForPlusForPutter);

    ini.SetDouble("VAngleAdj", "driver", m_VAngleDriverAdjForMulti);
    ini.SetDouble("VAngleAdj", "iron", m_VAngleIronAdjForMulti);
    ini.SetDouble("VAngleAdj", "angleDriverAdj", m_VAngleDriverAdjForPlus);
    ini.SetDouble("VAngleAdj", "angleIronAdj", m_VAngleIronAdjForPlus);

    ini.SetDouble("SpeedAdj", "speed", m_speedAdjForMulti);
    ini.SetDouble("SpeedAdj", "speedPutting", m_speedPuttingAdjForMulti);

    ini.SetDouble("SideSpinAdj", "spin", m_sideSpinAdjForMulti);
    ini.SetDouble("SideSpinAdj", "spin_slice", m_sideSpinAdjForMulti_Slice);
    ini.SetInt("SideSpinAdj", "secondImgIndexForSideSpin", m_secondImgIndexForSideSpin);
    ini.SetDouble("SideSpinAdj", "spin_plus", m_sideSpinAdjForPlus);

    ini.SetDouble("BackSpinAdj", "spin", m_backSpinAdjForMulti);

    ini.SetInt("SensorSetting", "isRightHand", m_isRightHand);
    ini.SetInt("SensorSetting", "autoGain", m_autoGain);
    ini.SetInt("SensorSetting", "driverReady", m_driverReady);

    // A failed write changes nothing in the file; the settings stay in the members.
    ini.Commit(SettingsPath());
}

void CMainCamera::SaveGain() {
    platform::profile::WriteInt(SettingsPath(), kSettingSection, "gain", m_gain);
}

void CMainCamera::SaveReferenceImage() {
    // Not m_frame: the capture thread moves its buffers round.
    if (!m_referenceImage) return;
    const std::size_t bytes = FrameBytes();
    // The latest whole frame: m_frame is the capture thread's, mid-read at any time.
    if (!m_frameSnapshot.CopyLatest(m_referenceImage.get())) return;
    const char* file = m_sensorType == SENSOR_TOP_MAIN ? "./setting.bmp" : "./setting_side.bmp";
    // Replaced whole, so a crash while writing never leaves half an image behind.
    std::error_code ignored;
    platform::ReplaceFile(
        file, std::string_view(reinterpret_cast<const char*>(m_referenceImage.get()), bytes),
        ignored);
}
