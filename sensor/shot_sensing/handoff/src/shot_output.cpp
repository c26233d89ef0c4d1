/*
 * Collects one shot's log lines and grey images into a folder under the working directory's
 * "data". A ShotFolder names the folder by timestamp and camera role. When the camera's ShotStore
 * is free, the ShotFolder claims it and keeps lines, images and the ini in memory until Flush,
 * which Release runs from Move or the destructor. Without the store, each line, image and ini is
 * written at once. Nothing is kept before Open, so Open must come first. Move frees the store for
 * the next shot and renames the folder with a suffix.
 */
#include "handoff/shot_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "camera/main_camera.h"
#include "common/sensor_helpers.h"
#include "handoff/shot_images.h"
#include "platform/debug_log.h"
#include "platform/fs.h"

namespace fs = platform::fs;

namespace {

// Formatted lines and names longer than these sizes are cut by vsnprintf.
constexpr std::size_t kLineSize = 1024;
constexpr std::size_t kNameSize = 256;
// A second shot within the same second is rare; more than this many in one second is not a
// golfer.
constexpr int kMaxSameSecondShots = 100;
// A shot's files written later than this after its trigger are late: the next shot may be on
// its way by then.
constexpr std::uint32_t kLateOutputMs = 1000;

// Sensor types other than the two top roles give null, which is passed on to FormatTimestamp.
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

// Log lines are dropped when Keeps() is false; a longer line is cut to 1023 characters.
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
    va_list args;
    va_start(args, format);
    ImageNamedFrom(frame, width, height, CRectT(0, 0, width, height), format, args);
    va_end(args);
}

void ShotOutput::ImageNamed(const unsigned char* frame, int width, int height,
                            const CRectT& nonzero, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ImageNamedFrom(frame, width, height, nonzero, format, args);
    va_end(args);
}

// Both ImageNamed overloads forward here. The one without a rect passes the whole frame as the
// nonzero area.
void ShotOutput::ImageNamedFrom(const unsigned char* frame, int width, int height,
                                const CRectT& nonzero, const char* format, va_list args) {
    if (!Keeps()) return;
    char name[kNameSize];
    std::vsnprintf(name, sizeof name, format, args);
    ImageWithin(frame, width, height, nonzero, name);
}

// m_started is the reference point for the late-output report in Flush. When another folder holds
// the store, this one returns without taking it, so all its output is written at once.
ShotFolder::ShotFolder(CMainCamera& camera)
    : m_camera(camera),
      m_started(GetMilliseconds()),
      m_root(fs::JoinPath({camera.m_workDir, "data"})) {
    char name[kNameSize];
    FormatTimestamp(name, RoleSuffix(camera.m_sensorType));
    SetName(name);

    ShotStore& store = camera.m_shotStore;
    if (store.inUse) return;
    const auto frameBytes = static_cast<std::size_t>(camera.m_whiteNum.m_roiWidth) *
                            static_cast<std::size_t>(camera.m_whiteNum.m_roiHeight);
    // The camera's open makes it; a camera object that was never opened makes it here.
    if (!store.pixels || store.frameBytes != frameBytes) store.Make(frameBytes);
    // Clears leftovers so a new claim starts with an empty log and no images.
    store.log.clear();
    store.count = 0;
    store.inUse = true;
    m_store = &store;
}

ShotFolder::~ShotFolder() {
    Release();
}

// Flush runs before inUse is cleared, so the next shot cannot overwrite pixels that are still
// unwritten. A second call finds m_store null and does nothing.
void ShotFolder::Release() {
    Flush();
    if (m_store) m_store->inUse = false;
    m_store = nullptr;
}

void ShotFolder::SetName(std::string name) {
    m_name = std::move(name);
    m_path = fs::JoinPath({m_root, m_name});
    m_logPath = fs::JoinPath({m_path, "log.txt"});
}

// The root and "club_path" are created with errors ignored. The time name is tried first, then
// name_2 up to name_100, stopping at the first one created or at any error other than EEXIST. If
// all 100 names are taken, the path stays at the last one tried. m_opened is set even if creation
// fails.
void ShotFolder::Open() {
    m_opened = true;
    std::error_code error;
    fs::CreateDirectory(m_root, error);
    fs::CreateDirectory(fs::JoinPath({m_root, "club_path"}), error);
    const std::string timeName = m_name;
    for (int attempt = 1; attempt <= kMaxSameSecondShots; ++attempt) {
        if (attempt > 1) SetName(timeName + "_" + std::to_string(attempt));
        if (fs::CreateDirectory(m_path, error) || error.value() != EEXIST) return;
    }
}

// With no store, the line goes straight to the log file. With a store, a null line is ignored, and
// every other line is echoed to the debug log.
void ShotFolder::Line(const char* line) {
    if (!m_store) {
        WriteLog(m_logPath.c_str(), line, 0);
        return;
    }
    if (!line) return;
    platform::debug_log::Output(line);
    // Before the folder exists a line has nowhere to go, as a write would find.
    if (m_opened) m_store->log += line;
}

void ShotFolder::Image(const unsigned char* frame, int width, int height, const char* fileName) {
    ImageWithin(frame, width, height, CRectT(0, 0, width, height), fileName);
}

void ShotFolder::ImageWithin(const unsigned char* frame, int width, int height,
                             const CRectT& nonzero, const char* fileName) {
    if (!fileName) return;
    const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // What the store cannot keep is written at once, as before.
    if (!m_store || !frame || width <= 0 || height <= 0 || bytes > m_store->frameBytes ||
        m_store->count == ShotStore::kImages || std::strlen(fileName) >= ShotStore::kNameSize) {
        WriteGreyBmp(frame, width, height, fs::JoinPath({m_path, fileName}).c_str());
        return;
    }
    // An image that would fit in the store is dropped before Open.
    if (!m_opened) return;
    ShotStore::Image& image = m_store->images[static_cast<std::size_t>(m_store->count)];
    std::snprintf(image.name, sizeof image.name, "%s", fileName);
    image.width = width;
    image.height = height;
    m_store->Copy(m_store->count, frame, width, height, nonzero);
    ++m_store->count;
}

void ShotFolder::ShotIni() {
    if (!m_store) {
        m_camera.SaveShotIni(m_name.c_str());
        return;
    }
    if (m_opened) m_ini = ShotIniOf(m_camera);
}

// Returns at once when nothing is kept. It then appends the log, writes each image, and commits
// the ini, trying every write even after one fails. The time is measured from construction and
// compared in unsigned arithmetic, which stays right across a wrap: started at 5000 and flushed at
// 6200 gives 1200 ms, which is reported as late.
void ShotFolder::Flush() {
    if (!m_store || (m_store->log.empty() && m_store->count == 0 && !m_ini)) return;
    bool failed = false;
    if (!m_store->log.empty()) {
        const std::string_view parts[] = {m_store->log};
        std::error_code error;
        failed = !fs::WriteRegularFile(m_logPath, parts, fs::WriteMode::kAppend, error);
        if (failed) ReportNotWritten(m_logPath, error);
        m_store->log.clear();
    }
    for (int k = 0; k < m_store->count; ++k) {
        const ShotStore::Image& image = m_store->images[static_cast<std::size_t>(k)];
        const unsigned char* pixels =
            m_store->pixels.get() + static_cast<std::size_t>(k) * m_store->frameBytes;
        // The write call comes before "|| failed" so that every image is still written after an
        // earlier failure.
        failed = !WriteGreyBmp(pixels, image.width, image.height,
                               fs::JoinPath({m_path, image.name}).c_str()) ||
                 failed;
    }
    m_store->count = 0;
    if (m_ini) {
        const std::string file = fs::JoinPath({m_path, "shot.ini"});
        std::error_code error;
        if (!m_ini->Commit(file, error)) {
            ReportNotWritten(file, error);
            failed = true;
        }
        m_ini.reset();
    }
    const std::uint32_t elapsed = GetMilliseconds() - m_started;
    if (failed)
        platform::debug_log::Printf("-> Shot Output Failed - %s <-\n", m_name.c_str());
    else if (elapsed > kLateOutputMs)
        platform::debug_log::Printf("-> Shot Output Late - %s - %u ms <-\n", m_name.c_str(),
                                    elapsed);
}

// Release runs first, so kept output lands under the old path before the rename. If the rename
// fails, m_name and the paths keep the time name.
void ShotFolder::Move(const char* suffix) {
    // The store is free for the next shot from here; anything after this is written at once.
    Release();
    std::error_code error;
    const std::string moved = m_path + suffix;
    // A target that exists already keeps the folder under its time name.
    if (fs::RenameNoReplace(m_path, moved, error)) SetName(m_name + suffix);
}
