// The one choice of backend per process. Each case runs in a child process of its own, so
// that it makes the choice afresh.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/usb/device.h"

namespace {

using namespace platform::usb;

class BackendChoice : public testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Exits 0 when the process serves `name` and no device, with a problem text containing
// `problem`.
void ExpectBackend(const char* name, const char* problem) {
    bool ok = BackendName() == name && BackendProblem().find(problem) != std::string::npos &&
              Device(kDefaultDriverGroup).DeviceCount() == 0;
    std::exit(ok ? 0 : 1);
}

TEST_F(BackendChoice, SimLoadsTheBusFromBesideTheKit) {
    EXPECT_EXIT(
        {
            setenv("OCELLAN_USB", "sim", 1);
            unsetenv("OCELLAN_USB_SIM_LIBRARY");
            ExpectBackend("sim", "");
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(BackendChoice, AMissingSimulatorLeavesNoBackend) {
    EXPECT_EXIT(
        {
            setenv("OCELLAN_USB", "sim", 1);
            setenv("OCELLAN_USB_SIM_LIBRARY", "/nonexistent/libsimulator_usb.so", 1);
            ExpectBackend("none", "simulated bus not loaded");
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(BackendChoice, AnUnknownChoiceLeavesNoBackend) {
    EXPECT_EXIT(
        {
            setenv("OCELLAN_USB", "bogus", 1);
            ExpectBackend("none", "OCELLAN_USB=bogus");
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(BackendChoice, LibusbUnlessTold) {
    EXPECT_EXIT(
        {
            unsetenv("OCELLAN_USB");
            ExpectBackend("libusb", "");
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
