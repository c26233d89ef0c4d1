// A process that only has the device kit, as the camera library has it: OCELLAN_USB=sim loads
// the simulated bus, and OCELLAN_SIM_RIG then puts the rig in front of it inside this process.
// Runs in a child process, since the kit chooses its backend once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/usb/device.h"

namespace {

TEST(RigInTheLoadedBus, PlaysTheScriptOfOcellanSimRig) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("OCELLAN_USB", "sim", 1);
            unsetenv("OCELLAN_USB_SIM_LIBRARY");
            setenv("OCELLAN_SIM_RIG", RIG_SCRIPTS_DIR "/session.json", 1);
            setenv("OCELLAN_SIM_RIG_TRUTH", "/dev/null", 1);
            const auto group = *platform::usb::GroupOf(platform::usb::kCameraVendorId, 0x136C);
            platform::usb::Device device(group);
            int count = device.DeviceCount();
            std::string problem = platform::usb::BackendProblem();
            bool ok;
            if (problem.empty()) {
                // The camera model's device is there: the rig's two cameras are on the bus.
                ok = count == 2 && device.Open(0) && device.ProductId() == 0x136C &&
                     device.Open(1) && device.ProductId() == 0x136D;
            } else {
                // Not yet: the rig ran and says why it has no cameras.
                ok = count == 0 &&
                     problem.find("no simulated camera model has registered") != std::string::npos;
            }
            if (!ok) std::fprintf(stderr, "%d devices, problem: %s\n", count, problem.c_str());
            std::exit(ok && platform::usb::BackendName() == "sim" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
