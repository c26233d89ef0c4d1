// Files the sensor opens by name in its working folder, with something else planted in their
// place: none of them may hold the program up, and each is passed over with a line saying so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/host_tuning.h"
#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "common/sensor_helpers.h"
#include "fake_camera_library.h"
#include "handoff/shot_images.h"
#include "handoff/shot_output.h"
#include "handoff/vangle_adj.h"
#include "result_recorder.h"
#include "shot_sensing/camera_pair.h"

namespace {

using namespace camera_test;
namespace stdfs = std::filesystem;

enum class Planted { kFifo, kLinkToDevice, kFolder };

void Plant(const stdfs::path& path, Planted kind) {
    switch (kind) {
        case Planted::kFifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Planted::kLinkToDevice:
            stdfs::create_symlink("/dev/zero", path);
            break;
        case Planted::kFolder:
            stdfs::create_directory(path);
            break;
    }
}

bool StillPlanted(const stdfs::path& path, Planted kind) {
    const stdfs::file_status status = stdfs::symlink_status(path);
    switch (kind) {
        case Planted::kFifo:
            return status.type() == stdfs::file_type::fifo;
        case Planted::kLinkToDevice:
            return status.type() == stdfs::file_type::symlink;
        case Planted::kFolder:
            return status.type() == stdfs::file_type::directory && stdfs::is_empty(path);
    }
    return false;
}

class OutsideFilesTest : public CameraFixture {
  protected:
    fake_camera::ScopedCameras m_cameras{{fake_camera::MainCamera(), fake_camera::SideCamera()}};
    ScopedRelauncherProgram m_relauncher{Path("no-relauncher-here")};
};

TEST_F(OutsideFilesTest, AFifoALinkToADeviceOrAFolderInAFilesPlaceIsPassedOverAtOnce) {
    struct File {
        const char* name;
        std::vector<std::string> lines;  // the debug lines' ends
        bool forgottenAtStop;            // the stop removes the name, whatever it is
        bool inShotFolder;               // else in the working folder
    };
    const File files[] = {{"process.txt", {"not readable"}, false, false},
                          {"putter.txt", {"not readable"}, true, false},
                          {"setting.bmp", {"not readable"}, false, false},
                          {"setting_side.bmp", {"not readable"}, false, false},
                          {"camera.txt", {"not written"}, false, false},
                          {"image_0.bmp", {"not written"}, false, false},
                          {"setting_top.ini", {"not readable", "not written"}, false, false},
                          {"setting_top_side.ini", {"not readable", "not written"}, false, false},
                          {"vangle_adj.ini", {"not readable"}, false, false},
                          {"log.txt", {"not written"}, false, true},
                          {"shot.ini", {"not written"}, false, true}};
    for (Planted kind : {Planted::kFifo, Planted::kLinkToDevice, Planted::kFolder}) {
        SCOPED_TRACE(static_cast<int>(kind));
        for (const File& file : files)
            if (!file.inShotFolder) Plant(Path(file.name), kind);
        m_log.Clear();

        // A blocking open of a FIFO waits for its other end, which nobody opens.
        ResultRecorder results;
        CMainCamera main;
        CSideCamera side;
        CameraPair pair{main, side};
        // A camera of its own for the shot folder: the pair's loops go on meanwhile.
        CMainCamera shooter;
        shooter.m_whiteNum.SetDefaults(SENSOR_TOP_MAIN);
        std::snprintf(shooter.m_workDir, sizeof shooter.m_workDir, "%s", WorkDir().c_str());
        std::mutex shotFolderMutex;
        std::string shotFolder;
        auto opening = std::async(std::launch::async, [&] {
            const std::string name = ReadGolfClientExeName(Path("process.txt"));
            const PairStart started =
                pair.Start(WorkDir().c_str(), results.Callback("main"), results.Callback("side"));
            WriteLog(Path("camera.txt").c_str(), "-> camera fault <-\n", 1048576);
            const std::vector<unsigned char> frame(16, 9);
            const bool written = WriteGreyBmp(frame.data(), 4, 4, Path("image_0.bmp").c_str());
            const VAngleAdjustments percent = ReadVAngleAdjustments(Path(VANGLE_ADJ_FILE));
            {
                // A shot's files, planted in its folder once it is made.
                ShotFolder folder(shooter);
                folder.Open();
                {
                    std::lock_guard lock(shotFolderMutex);
                    shotFolder = folder.Path();
                }
                for (const File& file : files)
                    if (file.inShotFolder) Plant(stdfs::path(folder.Path()) / file.name, kind);
                folder.Line("-> a shot <-\n");
                folder.ShotIni();
                folder.Flush();
            }
            pair.Stop();
            return name.empty() && started.mainOpened && started.sideOpened &&
                   !started.putterRestored && !written && percent == VAngleAdjustments{};
        });
        const auto where = [&](const File& file) {
            std::lock_guard lock(shotFolderMutex);
            return file.inShotFolder ? stdfs::path(shotFolder) / file.name : Path(file.name);
        };
        std::vector<int> releases;
        if (opening.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "an open waits on what is in a file's place";
            for (const File& file : files)
                releases.push_back(::open(where(file).c_str(), O_RDWR | O_NONBLOCK));
        }
        EXPECT_TRUE(opening.get());
        for (int fd : releases)
            if (fd >= 0) ::close(fd);

        const std::string log = m_log.Text();
        for (const File& file : files) {
            SCOPED_TRACE(file.name);
            for (const std::string& line : file.lines)
                EXPECT_NE(log.find(std::string(file.name) + " - " + line), std::string::npos)
                    << line << "\n"
                    << log;
            EXPECT_TRUE(file.forgottenAtStop || StillPlanted(where(file), kind));
            std::error_code ignored;
            stdfs::remove(where(file), ignored);
        }
    }
}

TEST_F(OutsideFilesTest, AFolderInThePlaceOfAFileThatIsReplacedWholeIsNotWrittenAndSaysSo) {
    // Replacing a file renames a new one over the name, which takes the place of a FIFO or a
    // link as of a file; only a folder keeps it out.
    fake_camera::Library::Get().Reset({});  // the objects are made all the same, no loop runs
    const char* const files[] = {"setting.bmp", "putter.txt"};
    for (const char* file : files) Plant(Path(file), Planted::kFolder);
    ResultRecorder results;
    CMainCamera main;
    CSideCamera side;
    CameraPair pair{main, side};
    pair.Start(WorkDir().c_str(), results.Callback("main"), results.Callback("side"));
    main.PublishFrame();
    m_log.Clear();
    main.SaveReferenceImage();
    pair.SelectClub(12);  // the putter, kept in "putter.txt"
    const std::string log = m_log.Text();
    for (const char* file : files) {
        SCOPED_TRACE(file);
        EXPECT_NE(log.find(std::string(file) + " - not written ("), std::string::npos) << log;
        EXPECT_TRUE(StillPlanted(Path(file), Planted::kFolder));
    }
    pair.Stop();
}

}  // namespace
