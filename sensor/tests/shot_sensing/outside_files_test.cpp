// Files the sensor opens by name in its working folder, with something else planted in their
// place: none of them may hold the program up, and each is passed over with a line saying so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "app/host_tuning.h"
#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "common/sensor_helpers.h"
#include "fake_camera_library.h"
#include "handoff/shot_images.h"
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
        const char* line;      // the debug line's end
        bool forgottenAtStop;  // the stop removes the name, whatever it is
    };
    const File files[] = {
        {"process.txt", "not readable", false}, {"putter.txt", "not readable", true},
        {"setting.bmp", "not readable", false}, {"setting_side.bmp", "not readable", false},
        {"camera.txt", "not written", false},   {"image_0.bmp", "not written", false}};
    for (Planted kind : {Planted::kFifo, Planted::kLinkToDevice, Planted::kFolder}) {
        SCOPED_TRACE(static_cast<int>(kind));
        for (const File& file : files) Plant(Path(file.name), kind);
        m_log.Clear();

        // A blocking open of a FIFO waits for its other end, which nobody opens.
        ResultRecorder results;
        CMainCamera main;
        CSideCamera side;
        CameraPair pair{main, side};
        auto opening = std::async(std::launch::async, [&] {
            const std::string name = ReadGolfClientExeName(Path("process.txt"));
            const PairStart started =
                pair.Start(WorkDir().c_str(), results.Callback("main"), results.Callback("side"));
            WriteLog(Path("camera.txt").c_str(), "-> camera fault <-\n", 1048576);
            const std::vector<unsigned char> frame(16, 9);
            const bool written = WriteGreyBmp(frame.data(), 4, 4, Path("image_0.bmp").c_str());
            pair.Stop();
            return name.empty() && started.mainOpened && started.sideOpened &&
                   !started.putterRestored && !written;
        });
        std::vector<int> releases;
        if (opening.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "an open waits on what is in a file's place";
            for (const File& file : files)
                releases.push_back(::open(Path(file.name).c_str(), O_RDWR | O_NONBLOCK));
        }
        EXPECT_TRUE(opening.get());
        for (int fd : releases)
            if (fd >= 0) ::close(fd);

        const std::string log = m_log.Text();
        for (const File& file : files) {
            SCOPED_TRACE(file.name);
            EXPECT_NE(log.find(std::string(file.name) + " - " + file.line), std::string::npos)
                << log;
            EXPECT_TRUE(file.forgottenAtStop || StillPlanted(Path(file.name), kind));
            std::error_code ignored;
            stdfs::remove(Path(file.name), ignored);
        }
    }
}

}  // namespace
