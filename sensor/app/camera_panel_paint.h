#pragma once
// The pieces of a camera panel's painting that the main window and the check-camera view
// share: a camera's latest published frame and its "check light" overlay, both at an origin.
#include "camera/main_camera.h"
#include "platform/ui/painter.h"

// The camera's latest published frame at `origin`, one frame pixel a screen pixel, the size of
// the camera's region; nothing before the camera's first open.
void DrawCameraFrame(platform::ui::Painter& painter, CMainCamera& camera,
                     platform::ui::Point origin);
// The ten check points with their colours and measured shares, and the two hints.
void DrawCheckLightOverlay(platform::ui::Painter& painter, const CMainCamera& camera,
                           platform::ui::Point origin);
