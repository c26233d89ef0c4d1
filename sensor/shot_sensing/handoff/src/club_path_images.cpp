#include "handoff/club_path_images.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "camera/main_camera.h"
#include "common/delete_folder_except.h"
#include "platform/fs.h"

namespace {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 400;
// The part of the frame a picture shows: the rows nearest the golfer and the columns around
// the ball, where the club passes.
constexpr int kCropRows = 200;
constexpr int kCropColumns = 160;
constexpr int kHalfCrop = kCropColumns / 2;
// The burst frame n is picture n + 4, after the four frames before the trigger.
constexpr int kFirstBurstPicture = CMainCamera::kHistoryFrames;
// Nothing in the club-path folder is kept; the text matches no path the sensor writes there.
constexpr char kKeepNothing[] = "TT";

bool IsOwnFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() ==
           std::filesystem::file_type::directory;
}

std::string PicturePath(const std::string& folder, int number) {
    return platform::fs::JoinPath({folder, "image_" + std::to_string(number) + ".bmp"});
}

}  // namespace

std::unique_ptr<platform::image::GreyImage> MakeGreyImage(int width, const unsigned char* frame,
                                                          int height) {
    if (!frame || width < 1 || height < 1) return nullptr;
    const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    return platform::image::GreyImage::FromPixels(width, height, std::span(frame, bytes));
}

bool SaveClubPathImage(const unsigned char* frame, int width, int height, const char* path,
                       int column, float angle) {
    if (width < kCropColumns || height < kCropRows || !path) return false;
    auto picture = MakeGreyImage(width, frame, height);
    if (!picture) return false;
    const int left = column > kHalfCrop ? column - kHalfCrop : 0;
    const int right = left + std::min(column + kHalfCrop, kCropColumns);
    // The crop clamps every bound to the picture, so a bottom past the last row keeps it.
    picture->Crop(left, height - kCropRows, right, 2 * height - kCropRows);
    picture->Resample(kPictureWidth, kPictureHeight);
    if (angle != 0.0f) picture->Rotate(angle);
    picture->Save(path);
    return true;
}

bool RefreshClubPathImages(CMainCamera& camera, const ShotRecord& shot, int burstLength) {
    const std::string folder = platform::fs::JoinPath({camera.m_workDir, "data", "club_path"});
    // A link in its place would have the refresh delete and write wherever it points.
    if (!IsOwnFolder(folder)) return false;
    DeleteFolderExcept(folder.c_str(), kKeepNothing, kKeepNothing, false);

    const int width = camera.m_whiteNum.m_roiWidth;
    const int height = camera.m_whiteNum.m_roiHeight;
    const int column = camera.m_trackedAreas.foundBall.m_x;
    const float angle = -camera.m_zeroAngle;
    for (int k = CMainCamera::kHistoryFrames - 1; k >= 0; --k)
        SaveClubPathImage(camera.m_prevFrames[static_cast<std::size_t>(k)].get(), width, height,
                          PicturePath(folder, k).c_str(), column, angle);
    if (!camera.m_burstFrames) return true;
    const auto frameBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const int frames = std::clamp(burstLength, 0, CMainCamera::kBurstFrames);
    for (int i = 0; i < frames; ++i) {
        if (i >= 1 && shot.balls[i].m_ball.m_speed == SHOT_NO_VALUE) break;
        SaveClubPathImage(camera.m_burstFrames.get() + static_cast<std::size_t>(i) * frameBytes,
                          width, height, PicturePath(folder, i + kFirstBurstPicture).c_str(),
                          column, angle);
    }
    return true;
}
