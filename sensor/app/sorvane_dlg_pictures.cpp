// Pictures of the window after each reported shot, for a demonstration run that keeps them:
// only while SORVANE_SHOT_PICTURES names a folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/sorvane_dlg.h"
#include "platform/debug_log.h"

void CSorvaneDlg::KeepShotPicture() {
    const char* folder = std::getenv("SORVANE_SHOT_PICTURES");
    if (!folder || !*folder) return;
    char name[32];
    std::snprintf(name, sizeof name, "shot_%03d.png", ++m_shotPictures);
    const std::filesystem::path file = std::filesystem::path(folder) / name;
    // The window stays as it is: restoring it for the picture would start the window lock
    // (and, with a prompt open, be minimised again at once); it is painted as restored.
    m_paintingShotPicture = true;
    const bool saved = SaveClientImage(file);
    m_paintingShotPicture = false;
    if (!saved)
        platform::debug_log::Printf("-> window picture \"%s\" - not saved <-\n", file.c_str());
}
