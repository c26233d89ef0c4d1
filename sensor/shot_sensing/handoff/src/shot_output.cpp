#include "handoff/shot_output.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "camera/main_camera.h"
#include "camera/sensor_helpers.h"
#include "handoff/shot_images.h"
#include "platform/fs.h"

namespace fs = platform::fs;

namespace {

constexpr std::size_t kLineSize = 1024;
constexpr std::size_t kNameSize = 256;
// A second shot within the same second is rare; more than this many in one second is not a
// golfer.
constexpr int kMaxSameSecondShots = 100;

const char* RoleSuffix(int sensorType) {
    switch (sensorType) {
        case SENSOR_TOP_MAIN:
            return "TopMain";
        case SENSOR_TOP_SIDE:
            return "TopSide";
        default:
            return nullptr;
    }
}

}  // namespace

void ShotOutput::Log(const char* format, ...) {
    if (!Keeps()) return;
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Line(line);
}

void ShotOutput::ImageNamed(const unsigned char* frame, int width, int height, const char* format,
                            ...) {
    if (!Keeps()) return;
    char name[kNameSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(name, sizeof name, format, args);
    va_end(args);
    Image(frame, width, height, name);
}

ShotFolder::ShotFolder(CMainCamera& camera)
    : m_camera(camera), m_root(fs::JoinPath({camera.m_workDir, "data"})) {
    char name[kNameSize];
    FormatTimestamp(name, RoleSuffix(camera.m_sensorType));
    SetName(name);
}

void ShotFolder::SetName(std::string name) {
    m_name = std::move(name);
    m_path = fs::JoinPath({m_root, m_name});
    m_logPath = fs::JoinPath({m_path, "log.txt"});
}

void ShotFolder::Open() {
    std::error_code error;
    fs::CreateDirectory(m_root, error);
    fs::CreateDirectory(fs::JoinPath({m_root, "club_path"}), error);
    const std::string timeName = m_name;
    for (int attempt = 1; attempt <= kMaxSameSecondShots; ++attempt) {
        if (attempt > 1) SetName(timeName + "_" + std::to_string(attempt));
        if (fs::CreateDirectory(m_path, error) || error.value() != EEXIST) return;
    }
}

void ShotFolder::Line(const char* line) {
    WriteLog(m_logPath.c_str(), line, 0);
}

void ShotFolder::Image(const unsigned char* frame, int width, int height, const char* fileName) {
    WriteGreyBmp(frame, width, height, fs::JoinPath({m_path, fileName}).c_str());
}

void ShotFolder::ShotIni() {
    m_camera.SaveShotIni(m_name.c_str());
}

void ShotFolder::Move(const char* suffix) {
    std::error_code error;
    const std::string moved = m_path + suffix;
    // A target that exists already keeps the folder under its time name.
    if (fs::RenameNoReplace(m_path, moved, error)) SetName(m_name + suffix);
}
