// The largest model's camera object reserves over a gigabyte of full-sensor buffers; a
// property query, which makes one for the moment, raises the process's resident memory by
// a small part of that. Not under the thread sanitizer, whose shadow memory would count.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "interface/CameraFactory.h"
#include "s071_support.h"

namespace {

using namespace s071_test;

// A "Vm...:" line of /proc/self/status, in kB (-1 when it is not there).
long StatusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) != 0) continue;
        std::istringstream value(line.substr(field.size() + 1));
        long kb = -1;
        value >> kb;
        return kb;
    }
    return -1;
}

// Sets the process's peak resident memory to what it holds now.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// The bytes of a camera object's full-sensor buffers.
std::int64_t BufferBytes(const CCameraBase& c) {
    std::int64_t bytes = 2 * std::int64_t(c.m_frameRing->SlotSize());
    bytes += 2 * std::int64_t(c.m_darkFull.size() + c.m_darkRoi.size());
    bytes += 4 * std::int64_t(c.m_darkHotList.size() + c.m_darkHotMap.size() +
                              c.m_hpcMapFull.size() + c.m_hpcMapRoi.size() + c.m_hpcListRoi.size());
    bytes += std::int64_t(c.m_usbBuffer[0].size() + c.m_usbBuffer[1].size() + c.m_workFrame.size() +
                          c.m_rgbBuffer.size() + c.m_scratchBuffer.size());
    return bytes;
}

TEST_F(S071Test, APropertyQueryOfAnS094TouchesLittleOfItsBuffers) {
    Plug(kS094);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
    _Duvix_CAMERA_INFO info{};
    // The first query's one-time costs (the settings store, the library's tables) are not
    // the camera object's.
    ASSERT_EQ(DuvixGetCameraProperty(&info, 0), Duvix_OK);

    const long before = StatusKb("VmRSS");
    {
        const MadeCamera made = MakeCameraForProductId(kS094);
        ASSERT_NE(made.camera, nullptr);
        const std::int64_t buffers = BufferBytes(*made.camera);
        EXPECT_GT(buffers, std::int64_t{1300} << 20);
        const long held = StatusKb("VmRSS") - before;
        RecordProperty("object_resident_kb", std::to_string(held));
        RecordProperty("object_buffer_kb", std::to_string(buffers / 1024));
        EXPECT_LT(std::int64_t{held} * 1024, buffers / 50) << held << " kB resident";
    }

    ASSERT_TRUE(ResetPeak());
    const long start = StatusKb("VmRSS");
    ASSERT_EQ(DuvixGetCameraProperty(&info, 0), Duvix_OK);
    EXPECT_STREQ(info.Name, "Grelva Omk094MC COOL");
    const long peak = StatusKb("VmHWM") - start;
    RecordProperty("query_peak_kb", std::to_string(peak));
    EXPECT_LT(peak, 1300L * 1024 / 50) << peak << " kB at the peak";
}

}  // namespace
