// The eight FPGA-timed product ids through the C interface on the simulated bus: each one
// enumerates, tells its name, opens by its open ordinal, streams frames whose period on the
// device is the frame its FPGA registers program, and closes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "fpga_timed_support.h"
#include "support/interface_run.h"

namespace {

using namespace fpga_timed_test;

constexpr int kHeight = kInterfaceRunHeight;
constexpr std::int32_t kExposureUs = 200;  // shorter than a frame of the region

TEST_F(FpgaTimedTest, EveryEightProductIdsStreamThroughTheInterface) {
    // A short exposure's frame: the rows and 21 or 18 lines; the S178 reads 16 rows more under
    // hardware binning (on by default), and 29 lines.
    struct Case {
        InterfaceCamera camera;
        int frameLines;
    };
    for (auto c : {Case{{0x185A, "Grelva Omk185MC", true, false, 1944}, kHeight + 21},
                   Case{{0x185B, "Grelva Omk185MC COOL", true, true, 1944}, kHeight + 21},
                   Case{{0x224A, "Grelva Omk224MC", true, false, 1304}, kHeight + 18},
                   Case{{0x224B, "Grelva Omk224MC COOL", true, true, 1304}, kHeight + 18},
                   Case{{0x226A, "Grelva Omk226MC", true, false, 1304}, kHeight + 18},
                   Case{{0x290A, "Grelva Omk290MC", true, false, 1304}, kHeight + 18},
                   Case{{0x178A, "Grelva Omk178MC", true, false, 3096}, kHeight + 16 + 29},
                   Case{{0x178B, "Grelva Omk178MC COOL", true, true, 3096}, kHeight + 16 + 29}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.camera.productId);
        ResetLibraryAndBus();
        Plug(c.camera.productId);
        auto camera = Plug(c.camera.productId);
        RunThroughInterface(c.camera, kExposureUs, [&](CCameraBase& model) {
            // Its lines of HMAX cycles at the clock, in the FPGA's registers.
            EXPECT_EQ(camera->FrameLength(), c.frameLines);
            EXPECT_EQ(camera->LineLength(), model.m_lineLength);
            const double frameUs =
                double(c.frameLines) * camera->LineLength() * 1000.0 / camera->ClockKHz();
            EXPECT_NEAR(camera->ProgrammedFramePeriod().count() / 1000.0, frameUs, 0.001);
        });
        EXPECT_FALSE(camera->Streaming());
        if (c.camera.cooled) {
            ASSERT_NE(camera->Cooler(), nullptr);
            EXPECT_EQ(camera->Cooler()->Drive(), 255);  // power 0 at the close
        }
    }
}

}  // namespace
