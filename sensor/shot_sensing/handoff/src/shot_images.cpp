/*
 * Writes a grey frame as one file, through a single truncating write: its four quarters in reverse
 * order, each quarter followed by 30 zero bytes.
 */
#include "handoff/shot_images.h"

#include <string_view>
#include <system_error>

#include "common/sensor_helpers.h"
#include "platform/fs.h"

bool WriteGreyBmp(const unsigned char* frame, int width, int height, const char* path) {
    if (!frame || !path || width <= 0 || height <= 0) return false;
    static constexpr char kFiller[30] = {};
    const std::size_t quarter = static_cast<std::size_t>(width) * height / 4;
    std::string_view parts[8];
    // For 640×480 the quarter is 76800 bytes, so the file holds 307320 bytes, starting with bytes
    // 230400 onward. Any remainder of width×height over a multiple of 4 is left out.
    for (int block = 3, at = 0; block >= 0; --block) {
        parts[at++] = {reinterpret_cast<const char*>(frame) + quarter * block, quarter};
        parts[at++] = {kFiller, sizeof kFiller};
    }
    std::error_code error;
    if (platform::fs::WriteRegularFile(path, parts, platform::fs::WriteMode::kTruncate, error))
        return true;
    ReportNotWritten(path, error);
    return false;
}
