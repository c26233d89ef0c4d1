#pragma once
// Pictures of grey frames through the imaging layer: the club-path pictures that each measured
// shot leaves under "data/club_path", and the picture of a frame that the main window's panels
// and the check-camera view draw.
#include <memory>

#include "handoff/shot_record.h"
#include "platform/image/grey_image.h"

class CMainCamera;

// A W x H grey frame (row-major, top row first) as a picture with the grey palette, owned by
// the caller; null when it cannot be made (no frame, a size below 1).
std::unique_ptr<platform::image::GreyImage> MakeGreyImage(int width, const unsigned char* frame,
                                                          int height);

// The club-path picture of a frame: the lowest 200 rows, the 160 columns around `column`
// (fewer near the left edge), scaled to 320 x 400 by nearest pixel, turned by `angle` degrees
// unless it is 0, saved as an 8-bit BMP at `path`. False, nothing written, for a frame smaller
// than 160 x 200 or a picture that cannot be made; a failed save is not reported.
bool SaveClubPathImage(const unsigned char* frame, int width, int height, const char* path,
                       int column, float angle);

// Empties "data/club_path" of the camera's working directory and fills it with the shot's
// pictures: image_0 .. image_3 the four frames before the trigger (oldest first), then burst
// frame i as image_(i + 4) for frame 0 and every following frame up to the first without a
// measured speed in the shot's ball records. The folder must be a folder of its own: when it is a
// symbolic link (or missing) nothing is deleted or written, and the result is false.
bool RefreshClubPathImages(CMainCamera& camera, const ShotRecord& shot, int burstLength);
