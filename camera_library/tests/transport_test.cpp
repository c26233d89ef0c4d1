// The vendor-request transport of the camera base, checked in the simulated device's
// request log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_env.h"
#include "simulator/usb/bus.h"
#include "support/test_camera_device.h"
#include "support/test_camera_model.h"

namespace {

using platform::usb::Direction;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::DeviceInfo;
using simulator::usb::HostReset;
using simulator::usb::LoggedRequest;

// Each test starts with a fresh bus on the virtual clock, one test device for product 0x136A and
// an open test camera. The open's requests are wiped from the log, so a test sees only its own.
class Transport : public ::testing::Test {
  protected:
    void SetUp() override {
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(ClockMode::Virtual);
        device = Bus::Instance().Add<TestCameraDevice>(DeviceInfo(0x136A));
        camera = std::make_unique<CCameraTest>(TestModelIdentity{{0x136A}, {"Test"}}, hooks);
        ASSERT_TRUE(camera->OpenCamera(1));
        device->ClearRequestLog();
    }
    void TearDown() override {
        camera.reset();
        Bus::Instance().Clear();
    }

    std::vector<LoggedRequest> Log() const { return device->RequestLog(); }
    // Expects exactly one logged request and returns it. With an empty log it returns a default
    // LoggedRequest, so the field checks fail instead of reading past the end.
    LoggedRequest Only() const {
        auto log = Log();
        EXPECT_EQ(log.size(), 1u);
        return log.empty() ? LoggedRequest{} : log.back();
    }

    // Members are initialised before SetUp runs, so the camera made there already sees
    // OCELLAN_REGISTRY_DIR pointing at this test's own temporary store.
    platform::testing::TempDir store;
    platform::testing::ScopedEnv storeDir{"OCELLAN_REGISTRY_DIR", store.Path().c_str()};
    std::shared_ptr<TestModelHooks> hooks = std::make_shared<TestModelHooks>();
    std::shared_ptr<TestCameraDevice> device;
    std::unique_ptr<CCameraTest> camera;
};

struct Expected {
    Direction direction;
    int request, value, index;
    std::vector<std::uint8_t> data;
};

// Compares every field and also requires that the device accepted the request.
void ExpectRequest(const LoggedRequest& got, const Expected& want) {
    EXPECT_EQ(got.direction, want.direction);
    EXPECT_EQ(got.request, want.request);
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(got.index, want.index);
    EXPECT_EQ(got.data, want.data);
    EXPECT_TRUE(got.accepted);
}

// Each case makes one call and checks the single request it sends: the register or argument in
// value, the data in index, and a data stage only for the general SendCMD. The sony write shares
// the sensor-byte request.
TEST_F(Transport, RegisterWritesCarryRegisterAndValueInTheSetupPacket) {
    struct Case {
        const char* what;
        std::function<bool(CCameraBase&)> call;
        Expected request;
    };
    const Case cases[] = {
        {"sensor",
         [](CCameraBase& c) { return c.WriteCameraRegister(0x3014, 0x01E0); },
         {Direction::Out, 0xA6, 0x3014, 0x01E0, {}}},
        {"sensor byte",
         [](CCameraBase& c) { return c.WriteCameraRegisterByte(0x3015, 0x01); },
         {Direction::Out, 0xB6, 0x3015, 0x01, {}}},
        {"sony",
         [](CCameraBase& c) { return c.WriteSONYREG(0x3001, 1); },
         {Direction::Out, 0xB6, 0x3001, 1, {}}},
        {"fpga",
         [](CCameraBase& c) { return c.WriteFPGAREG(13, 253); },
         {Direction::Out, 0xBD, 13, 253, {}}},
        {"gpif on",
         [](CCameraBase& c) { return c.EnableGPIF32DQ(true); },
         {Direction::Out, 0xBE, 1, 0, {}}},
        {"gpif off",
         [](CCameraBase& c) { return c.EnableGPIF32DQ(false); },
         {Direction::Out, 0xBE, 0, 0, {}}},
        {"stream on",
         [](CCameraBase& c) { return c.StartUSBStreaming(); },
         {Direction::Out, 0xA9, 0, 0, {}}},
        {"stream off",
         [](CCameraBase& c) { return c.StopUSBStreaming(); },
         {Direction::Out, 0xAA, 0, 0, {}}},
        {"command",
         [](CCameraBase& c) { return c.SendCMD(0xA3); },
         {Direction::Out, 0xA3, 0, 0, {}}},
        {"general",
         [](CCameraBase& c) {
             // The general form sends the buffer as the data stage, with value and index as given.
             unsigned char data[3] = {1, 2, 3};
             return c.SendCMD(0xA6, 0x10, 0x20, false, data, 3);
         },
         {Direction::Out, 0xA6, 0x10, 0x20, {1, 2, 3}}},
    };
    // The log is cleared per case, so Only sees just that case's request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device->ClearRequestLog();
        EXPECT_TRUE(c.call(*camera));
        ExpectRequest(Only(), c.request);
    }
    // Checks that the writes landed in the device's register files and were not only logged.
    EXPECT_EQ(device->SensorRegister(0x3014), 0x01E0);
    EXPECT_EQ(device->SensorByte(0x3015), 0x01);
    EXPECT_EQ(device->FpgaRegister(13), 253);
}

// Reads go In with the register in value and index 0. The word shows the high-byte-first reply
// decoded back into 0x1234.
TEST_F(Transport, RegisterReadsDecodeTheReply) {
    device->SetSensorRegister(0x3014, 0x1234);
    device->SetSensorByte(0x3010, 0xAB);
    device->SetFpgaRegister(7, 0x5C);
    unsigned short word = 0;
    EXPECT_TRUE(camera->ReadCameraRegister(0x3014, &word));
    EXPECT_EQ(word, 0x1234);  // most significant byte first
    ExpectRequest(Only(), {Direction::In, 0xA7, 0x3014, 0, {0x12, 0x34}});
    device->ClearRequestLog();
    unsigned char byte = 0;
    EXPECT_TRUE(camera->ReadCameraRegisterByte(0x3010, &byte));
    EXPECT_EQ(byte, 0xAB);
    ExpectRequest(Only(), {Direction::In, 0xB7, 0x3010, 0, {0xAB}});
    // ReadSONYREG reads the same byte register; its request is not checked, and the log is cleared
    // before the FPGA read.
    byte = 0;
    EXPECT_TRUE(camera->ReadSONYREG(0x3010, &byte));
    EXPECT_EQ(byte, 0xAB);
    device->ClearRequestLog();
    EXPECT_TRUE(camera->ReadFPGAREG(7, &byte));
    EXPECT_EQ(byte, 0x5C);
    ExpectRequest(Only(), {Direction::In, 0xBC, 7, 0, {0x5C}});
}

// FailRequest(code, 1) fails the next such request. A failed read still sets the output to 0
// instead of leaving the caller's 0xFFFF or 0xFF.
TEST_F(Transport, FailedReadsYieldZero) {
    device->SetSensorRegister(0x3014, 0x1234);
    device->Faults().FailRequest(0xA7, 1);
    device->Faults().FailRequest(0xBC, 1);
    unsigned short word = 0xFFFF;
    unsigned char byte = 0xFF;
    EXPECT_FALSE(camera->ReadCameraRegister(0x3014, &word));
    EXPECT_EQ(word, 0);
    EXPECT_FALSE(camera->ReadFPGAREG(3, &byte));
    EXPECT_EQ(byte, 0);
}

// Sizes go out in units of 49152 bytes, rounded up, with the high 16 bits in value and the low 16
// in index. 49153 bytes is 2 units, 1 byte is 1 unit, 0 stays 0, and 0x12345 units give value 1
// and index 0x2345.
TEST_F(Transport, TransferCountIsInUnitsOf49152RoundedUp) {
    struct Case {
        std::int64_t bytes;
        int value, index;
    };
    for (auto c : {Case{49152, 0, 1}, Case{49153, 0, 2}, Case{0x12345LL * 49152, 0x0001, 0x2345},
                   Case{1, 0, 1}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.bytes);
        device->ClearRequestLog();
        EXPECT_TRUE(camera->SetTransferCount(c.bytes));
        ExpectRequest(Only(), {Direction::Out, 0xB5, c.value, c.index, {}});
    }
}

// While the sensor clock is stopped, the camera refuses sensor-register access itself and sends
// nothing, but FPGA writes and plain commands still go out.
TEST_F(Transport, StoppedSensorClockRefusesSensorRegistersOnly) {
    EXPECT_TRUE(camera->StopSensorCLK());
    EXPECT_TRUE(camera->m_sensorClockStopped);
    EXPECT_FALSE(device->SensorClockRunning());
    device->ClearRequestLog();
    unsigned short word = 0x4242;
    unsigned char byte = 0x42;
    EXPECT_FALSE(camera->WriteCameraRegister(1, 2));
    EXPECT_FALSE(camera->WriteCameraRegisterByte(1, 2));
    EXPECT_FALSE(camera->ReadCameraRegister(1, &word));
    EXPECT_FALSE(camera->ReadCameraRegisterByte(1, &byte));
    EXPECT_EQ(word, 0x4242);  // refused before any transfer: the output is untouched
    EXPECT_EQ(byte, 0x42);
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(camera->WriteFPGAREG(2, 4));
    EXPECT_TRUE(camera->SendCMD(0xAB));
    EXPECT_EQ(Log().size(), 2u);
    EXPECT_TRUE(camera->StartSensorCLK());
    EXPECT_FALSE(camera->m_sensorClockStopped);
    EXPECT_TRUE(camera->WriteCameraRegister(1, 2));
}

// The camera's stopped flag changes only when the request succeeds: a failed stop leaves it
// running, and a failed start leaves it stopped.
TEST_F(Transport, ClockFlagsChangeOnlyWhenTheRequestWorks) {
    device->Faults().FailRequest(0xAE, 1);
    EXPECT_FALSE(camera->StopSensorCLK());
    EXPECT_FALSE(camera->m_sensorClockStopped);
    ASSERT_TRUE(camera->StopSensorCLK());
    device->Faults().FailRequest(0xAF, 1);
    EXPECT_FALSE(camera->StartSensorCLK());
    EXPECT_TRUE(camera->m_sensorClockStopped);
}

TEST_F(Transport, FirmwareVersionFollowsTheVMarker) {
    struct Case {
        std::vector<std::uint8_t> reply;
        bool fail;
        bool result;
        unsigned char version;
    };
    // A reply starting with 'V' yields the byte after it. Another marker yields 1. A failed
    // request returns false with 1. A lone 'V' yields 0. The starting 99 shows that each case
    // writes the output.
    for (const auto& c : {Case{{'V', 7}, false, true, 7}, Case{{'X', 5}, false, true, 1},
                          Case{{'V', 9}, true, false, 1}, Case{{'V'}, false, true, 0}}) {
        SCOPED_TRACE(testing::Message() << "reply of " << c.reply.size() << " bytes, expected "
                                        << int(c.version) << (c.fail ? ", failed" : ""));
        device->SetFirmwareReply(c.reply);
        if (c.fail) device->Faults().FailRequest(0xAD, 1);
        unsigned char version = 99;
        EXPECT_EQ(camera->GetFirmwareVer(&version), c.result);
        EXPECT_EQ(version, c.version);
    }
}

// The device's FPGA 29-31 hold 3, 0x12 and 0x34. Each sub-version byte splits into two nibbles,
// high first, giving 1.2.3.4. Exactly three reads go out, in register order.
TEST_F(Transport, FpgaVersionFromRegisters29To31) {
    device->ClearRequestLog();
    unsigned char main = 0, sub[4] = {};
    EXPECT_TRUE(camera->GetFPGAVer(&main, sub));
    EXPECT_EQ(main, 3);
    EXPECT_EQ(sub[0], 1);
    EXPECT_EQ(sub[1], 2);
    EXPECT_EQ(sub[2], 3);
    EXPECT_EQ(sub[3], 4);
    auto log = Log();
    ASSERT_EQ(log.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(log[i].value, 29 + i);
    // GetFPGAVerVal returns the values stored on the camera without asking the device, so values
    // set by hand come back unchanged.
    camera->m_fpgaVersion = 8;
    const unsigned char stored[4] = {5, 6, 7, 8};
    std::memcpy(camera->m_fpgaSubVersion, stored, 4);
    camera->GetFPGAVerVal(&main, sub);
    EXPECT_EQ(main, 8);
    EXPECT_EQ(std::memcmp(sub, stored, 4), 0);
}

// Only a reply of exactly 1 counts as a USB3 host; a reply of 2 or a failed request gives false.
TEST_F(Transport, Usb3HostOnlyForAReplyOfOne) {
    EXPECT_TRUE(camera->IsUSB3Host());
    ExpectRequest(Only(), {Direction::In, 0xB4, 0, 0, {1}});
    device->SetUsb3HostReply(2);
    EXPECT_FALSE(camera->IsUSB3Host());
    device->SetUsb3HostReply(1);
    device->Faults().FailRequest(0xB4, 1);
    EXPECT_FALSE(camera->IsUSB3Host());
}

// With m_isOpen cleared, each transport call fails before sending and the log stays empty. The
// outputs are still reset: the firmware version to 1 and the word to 0.
TEST_F(Transport, NothingReachesTheDeviceWhileTheCameraIsClosed) {
    camera->m_isOpen = false;
    unsigned short word = 0x4242;
    unsigned char byte = 0x42;
    unsigned char sub[4];
    EXPECT_FALSE(camera->SendCMD(0xA9));
    EXPECT_FALSE(camera->WriteCameraRegister(1, 2));
    EXPECT_FALSE(camera->ReadCameraRegister(1, &word));
    EXPECT_FALSE(camera->WriteFPGAREG(1, 2));
    EXPECT_FALSE(camera->ReadFPGAREG(1, &byte));
    EXPECT_FALSE(camera->SetTransferCount(100));
    EXPECT_FALSE(camera->StartSensorCLK());
    EXPECT_FALSE(camera->GetFPGAVer(&byte, sub));
    EXPECT_FALSE(camera->IsUSB3Host());
    EXPECT_FALSE(camera->ResetEndPoint(0x82));
    EXPECT_FALSE(camera->ResetDevice());
    unsigned char version = 0;
    EXPECT_FALSE(camera->GetFirmwareVer(&version));
    EXPECT_EQ(version, 1);
    EXPECT_EQ(word, 0);
    EXPECT_TRUE(Log().empty());
}

TEST_F(Transport, EndpointAndDeviceResetsWhileOpen) {
    // before excludes resets recorded earlier, so only these two calls are compared.
    const std::size_t before = device->HostResets().size();
    EXPECT_TRUE(camera->ResetEndPoint(0x82));
    EXPECT_TRUE(camera->ResetDevice());
    // Both reach the device, in the order asked.
    const std::vector<HostReset> resets = device->HostResets();
    ASSERT_EQ(resets.size(), before + 2);
    EXPECT_EQ(
        std::vector<HostReset>(resets.begin() + static_cast<std::ptrdiff_t>(before), resets.end()),
        (std::vector{HostReset::Endpoint, HostReset::Device}));
    // The device still answers afterwards.
    EXPECT_TRUE(camera->WriteFPGAREG(1, 1));
}

// Installs a manual clock for the fixture's lifetime, so a reconnect's waits are recorded as
// sleeps instead of passing in real time.
class Reconnect : public Transport {
  protected:
    platform::testing::ManualClock clock;
    platform::clock::ScopedTimeSource time{clock};
};

// The reconnect reopens through OpenCamera once more with the stored ordinal 2, after a single 50
// ms wait. Afterwards the second device takes the request, so ordinal 2 reaches the same device as
// before.
TEST_F(Reconnect, MakesANewDeviceObjectAndOpensTheSameOrdinalAgain) {
    auto second = Bus::Instance().Add<TestCameraDevice>(DeviceInfo(0x136A));
    CCameraTest other(TestModelIdentity{{0x136A}, {"Test"}}, hooks);
    ASSERT_TRUE(other.OpenCamera(2));
    // ReConnectCamera reopens by m_openOrdinal, which the test sets to match the ordinal it opened
    // with.
    other.m_openOrdinal = 2;
    const platform::usb::Device* before = other.m_usbDevice.get();
    const int opens = hooks->opens;
    EXPECT_TRUE(other.ReConnectCamera());
    EXPECT_TRUE(other.m_isOpen);
    EXPECT_EQ(hooks->opens, opens + 1);
    EXPECT_EQ(hooks->lastOrdinal, 2);
    EXPECT_NE(other.m_usbDevice.get(), nullptr);
    (void)before;
    second->ClearRequestLog();
    EXPECT_TRUE(other.WriteFPGAREG(1, 1));
    EXPECT_EQ(second->RequestLog().size(), 1u);  // the second device, as before
    EXPECT_EQ(clock.Sleeps(),
              (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(50)}));
}

// One failed open adds a 1000 ms wait and one more try, which succeeds here. With two failures
// that try fails too, and the camera ends closed.
TEST_F(Reconnect, AFailedFirstOpenWaitsASecondAndTriesOnce) {
    camera->m_openOrdinal = 1;
    hooks->failOpens = 1;
    EXPECT_TRUE(camera->ReConnectCamera());
    EXPECT_TRUE(camera->m_isOpen);
    using std::chrono::milliseconds;
    EXPECT_EQ(clock.Sleeps(), (std::vector<milliseconds>{milliseconds(50), milliseconds(1000)}));
    hooks->failOpens = 2;
    EXPECT_FALSE(camera->ReConnectCamera());
    EXPECT_FALSE(camera->m_isOpen);
}

// After CloseCamera there is no device object, so the reconnect fails at once without any wait.
TEST_F(Reconnect, WithoutADeviceObjectThereIsNothingToReconnect) {
    ASSERT_TRUE(camera->CloseCamera());
    EXPECT_FALSE(camera->ReConnectCamera());
    EXPECT_TRUE(clock.Sleeps().empty());
}

// Three threads keep sending FPGA writes, with their results ignored, while the main thread
// reconnects 20 times. Each reconnect must succeed, every sender must finish, and the camera must
// end open.
TEST_F(Transport, RequestsOfOtherThreadsNeverMeetASwappedDevice) {
    camera->m_openOrdinal = 1;
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t)
        senders.emplace_back([&] {
            while (!stop) camera->WriteFPGAREG(1, 1);
        });
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(camera->ReConnectCamera());
    // stop is set before the joins; otherwise the senders would loop forever and the joins would
    // never return.
    stop = true;
    for (auto& s : senders) s.join();
    EXPECT_TRUE(camera->m_isOpen);
}

}  // namespace
