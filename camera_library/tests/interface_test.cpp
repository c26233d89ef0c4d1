// The exported functions: prologues and result codes, enumeration, the property query with
// and without a temporary open, the open ordinal, region formats and controls.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "simulator/usb/pattern_device.h"
#include "support/bmp_files.h"
#include "support/interface_fixture.h"

// Declared here by hand because it takes the auto flag as a plain int; the controls test passes 2
// to show that only exactly 1 is taken as auto.
extern "C" int OcellanSetControlValueWithAuto(int index, int controlType, std::int32_t value,
                                              int isAuto);

namespace {

using simulator::usb::Bus;
using simulator::usb::DeviceInfo;

// Pairs a readable name, printed when an expectation fails, with a call that needs nothing but the
// camera index.
struct Call {
    const char* name;
    std::function<int(int index)> call;
};

// Every function that takes a camera index and needs its object.
std::vector<Call> ObjectCalls() {
    // The arguments are statics so the capture-less lambdas can reach them; none of the calls here
    // is expected to get past the index check, so their contents are never relied on.
    static int value;
    static std::int32_t longValue;
    static Duvix_BOOL flag;
    static _Duvix_CONTROL_CAPS caps;
    static _Duvix_ID id;
    // Big enough for a 64x48 frame at 3 bytes per pixel (9216 bytes), the largest frame the test
    // model can produce.
    static unsigned char buffer[64 * 48 * 3];
    static char path[] = "/nonexistent/dark.bmp";
    // Open, close and the property query are left out because their answers differ from these
    // calls: for example, closing a known slot with no object returns OK.
    return {
        {"GetNumOfControls", [](int i) { return DuvixGetNumOfControls(i, &value); }},
        {"GetControlCaps", [](int i) { return DuvixGetControlCaps(i, 0, &caps); }},
        {"GetControlValue", [](int i) { return DuvixGetControlValue(i, 0, &longValue, &flag); }},
        {"SetControlValue", [](int i) { return DuvixSetControlValue(i, 0, 10, Duvix_FALSE); }},
        {"SetROIFormat", [](int i) { return DuvixSetROIFormat(i, 32, 24, 1, IMG_RAW8); }},
        {"GetROIFormat",
         [](int i) { return DuvixGetROIFormat(i, &value, &value, &value, &value); }},
        {"SetStartPos", [](int i) { return DuvixSetStartPos(i, 0, 0); }},
        {"GetStartPos", [](int i) { return DuvixGetStartPos(i, &value, &value); }},
        {"GetDroppedFrames", [](int i) { return DuvixGetDroppedFrames(i, &value); }},
        {"EnableDarkSubtract",
         [](int i) {
             // Sets the in/out flag to TRUE so the call asks to enable subtraction rather than
             // only report its state.
             flag = Duvix_TRUE;
             return DuvixEnableDarkSubtract(i, path, &flag);
         }},
        {"DisableDarkSubtract", [](int i) { return DuvixDisableDarkSubtract(i); }},
        {"StartVideoCapture", [](int i) { return DuvixStartVideoCapture(i); }},
        {"StopVideoCapture", [](int i) { return DuvixStopVideoCapture(i); }},
        {"GetVideoData", [](int i) { return DuvixGetVideoData(i, buffer, sizeof buffer, 0); }},
        {"StartExposure", [](int i) { return DuvixStartExposure(i); }},
        {"StopExposure", [](int i) { return DuvixStopExposure(i); }},
        {"GetExpStatus", [](int i) { return DuvixGetExpStatus(i, &value); }},
        {"GetDataAfterExp", [](int i) { return DuvixGetDataAfterExp(i, buffer, sizeof buffer); }},
        {"PulseGuideOn", [](int i) { return DuvixPulseGuideOn(i, 0); }},
        {"PulseGuideOff", [](int i) { return DuvixPulseGuideOff(i, 0); }},
        {"GetID", [](int i) { return DuvixGetID(i, &id); }},
        {"SetID", [](int i) { return DuvixSetID(i, id); }},
    };
}

// An empty subclass, so these tests run under their own suite name on the shared fixture.
class Interface : public InterfaceTest {};

// With nothing plugged, the table is empty, so every index is unknown: the property query answers
// NO_SUCH_ENTRY and every index-taking call answers NO_SUCH_CAMERA.
TEST_F(Interface, WithoutCamerasEveryIndexIsUnknown) {
    EXPECT_EQ(DuvixGetNumOfConnectedCameras(), 0);
    _Duvix_CAMERA_INFO info;
    // Covers the first slot, a negative index, the slot after it, the last of the 128 slots (127)
    // and the first index past them (128).
    for (int index : {0, -1, 1, 127, 128}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(DuvixGetCameraProperty(&info, index), Duvix_ERR_NO_SUCH_ENTRY);
        EXPECT_EQ(DuvixOpenCamera(index), Duvix_ERR_NO_SUCH_CAMERA);
        EXPECT_EQ(DuvixCloseCamera(index), Duvix_ERR_NO_SUCH_CAMERA);
        for (const Call& c : ObjectCalls())
            EXPECT_EQ(c.call(index), Duvix_ERR_NO_SUCH_CAMERA) << c.name;
    }
}

// One camera gives a count of 1, so index 1 (equal to the count) and -1 are unknown, while index 0
// is known but has no object and therefore reports NOT_OPEN.
TEST_F(Interface, IndexAtTheCountOrNegativeIsUnknownAndAnEmptySlotIsNotOpen) {
    Plug(0x136A);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
    _Duvix_CAMERA_INFO info;
    EXPECT_EQ(DuvixGetCameraProperty(&info, 1), Duvix_ERR_NO_SUCH_ENTRY);
    EXPECT_EQ(DuvixGetCameraProperty(&info, -1), Duvix_ERR_NO_SUCH_ENTRY);
    for (const Call& c : ObjectCalls()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(1), Duvix_ERR_NO_SUCH_CAMERA);
        EXPECT_EQ(c.call(-1), Duvix_ERR_NO_SUCH_CAMERA);
        EXPECT_EQ(c.call(0), Duvix_ERR_NOT_OPEN);
    }
    EXPECT_EQ(DuvixCloseCamera(0), Duvix_OK);  // nothing to close
    // Neither the object calls nor the close constructed an object for the empty slot.
    EXPECT_EQ(hooks->constructed, 0);
}

// The device appears after the last enumeration, so the empty table shows that open enumerates by
// itself before it looks up index 0.
TEST_F(Interface, OpenEnumeratesFirstWhenNoCameraIsKnown) {
    Plug(0x136A);  // plugged after the last enumeration, which found nothing
    EXPECT_EQ(DuvixOpenCamera(0), Duvix_OK);
    EXPECT_EQ(CameraTable::Instance().Count(), 1);
    EXPECT_TRUE(Object(0)->m_isOpen);
}

// Three devices of our vendor are found and one of another vendor is skipped, so the count is 3
// and the slots are sorted by driver group rather than by plug order.
TEST_F(Interface, EnumerationFollowsTheDriverGroupOrder) {
    Plug(0x136A);  // the last group
    Plug(0x120A);  // the first group
    Bus::Instance().Add<TestCameraDevice>(DeviceInfo(0x174A));
    Bus::Instance().Add<TestCameraDevice>(DeviceInfo(0x136C).OfVendor(0x1234));  // not ours
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 3);
    auto& table = CameraTable::Instance();
    EXPECT_EQ(table.ProductId(0), 0x120A);
    EXPECT_EQ(table.ProductId(1), 0x136A);  // then the port order inside a group
    EXPECT_EQ(table.ProductId(2), 0x174A);
}

// 130 matching devices are present, but the count stops at the 128 slots, and index 128 stays
// unknown to both the query and open.
TEST_F(Interface, EnumerationNeverCountsPastTheTables) {
    for (int i = 0; i < 130; ++i)
        Bus::Instance().Add<simulator::usb::PatternDevice>(DeviceInfo(0x174A));
    EXPECT_EQ(DuvixGetNumOfConnectedCameras(), 128);
    _Duvix_CAMERA_INFO info;
    EXPECT_EQ(DuvixGetCameraProperty(&info, 128), Duvix_ERR_NO_SUCH_ENTRY);
    EXPECT_EQ(DuvixOpenCamera(128), Duvix_ERR_NO_SUCH_CAMERA);
}

// A second enumeration must still count the device that the open camera holds, and must keep the
// open object in slot 0.
TEST_F(Interface, ADeviceHeldByAnOpenCameraIsStillCounted) {
    Plug(0x136A);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
    ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
    EXPECT_EQ(DuvixGetNumOfConnectedCameras(), 1);
    // Objects stay in their slots across an enumeration.
    EXPECT_TRUE(Object(0)->m_isOpen);
    int count = 0;
    EXPECT_EQ(DuvixGetNumOfControls(0, &count), Duvix_OK);
    // The test model reports 13 controls; getting them back shows the kept object still works.
    EXPECT_EQ(count, 13);
}

// For a plain model the query builds an object only to read its fixed identity, never opens it,
// and destroys it afterwards, leaving the slot empty.
TEST_F(Interface, PropertyOfAPlainModelComesFromATemporaryObject) {
    Plug(0x174A);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
    _Duvix_CAMERA_INFO info;
    // Fills the struct with 0x5A so a field the query failed to write would not match its expected
    // value.
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(DuvixGetCameraProperty(&info, 0), Duvix_OK);
    EXPECT_STREQ(info.Name, "Test Omk174MC");
    EXPECT_EQ(info.CameraIndex, 0);
    EXPECT_EQ(info.MaxWidth, 64);
    // The list of supported types ends with IMG_END, so five entries cover the four types and the
    // terminator.
    const int types[] = {IMG_RAW8, IMG_RGB24, IMG_Y8, IMG_RAW16, IMG_END};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(info.SupportedImageTypes[i], types[i]);
    EXPECT_EQ(plainHooks->opens, 0);  // not opened
    EXPECT_EQ(plainHooks->constructed, 1);
    EXPECT_EQ(plainHooks->destroyed, 1);
    EXPECT_EQ(Object(0), nullptr);
}

// The A and B variants take their names from the open device, so each query opens a temporary
// object without initialising it, destroys it and clears the temporary-open state.
TEST_F(Interface, PropertyOfAnABVariantOpensItForItsName) {
    Plug(0x136C);
    Plug(0x136D);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 2);
    _Duvix_CAMERA_INFO info;
    ASSERT_EQ(DuvixGetCameraProperty(&info, 0), Duvix_OK);
    EXPECT_STREQ(info.Name, "Test Omk136MC-A");
    ASSERT_EQ(DuvixGetCameraProperty(&info, 1), Duvix_OK);
    EXPECT_STREQ(info.Name, "Test Omk136MC-B");
    EXPECT_EQ(info.CameraIndex, 1);
    EXPECT_EQ(hooks->opens, 2);
    EXPECT_EQ(hooks->inits, 0);  // a query's open does not initialise the camera
    EXPECT_EQ(hooks->destroyed, 2);
    EXPECT_EQ(Object(0), nullptr);
    EXPECT_EQ(Object(1), nullptr);
    EXPECT_FALSE(CameraTable::Instance().TemporaryOpen());
    // The devices are free again: a real open of each works.
    EXPECT_EQ(DuvixOpenCamera(1), Duvix_OK);
    EXPECT_EQ(hooks->inits, 1);
}

// If the slot already holds an open object, the query reads that object: no second open happens
// and the same object stays in the slot.
TEST_F(Interface, PropertyOfAnOpenCameraLeavesItInPlace) {
    Plug(0x136C);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
    ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
    auto before = Object(0);
    _Duvix_CAMERA_INFO info;
    ASSERT_EQ(DuvixGetCameraProperty(&info, 0), Duvix_OK);
    EXPECT_STREQ(info.Name, "Test Omk136MC-A");
    EXPECT_EQ(Object(0), before);
    EXPECT_TRUE(before->m_isOpen);
    EXPECT_EQ(hooks->opens, 1);
}

// While the query is building its temporary object, the factory installs another object in slot 0;
// the query must leave that object in place and destroy only its own.
TEST_F(Interface, AQueryLeavesTheCameraAnotherThreadInstalledMeanwhile) {
    // While the query makes its object, another open puts one of its own into the slot.
    std::shared_ptr<CCameraBase> theirs;
    // One hooks instance counts both objects, which gives 2 constructed and 1 destroyed at the
    // end.
    auto queryHooks = std::make_shared<TestModelHooks>();
    const TestModelIdentity identity{{0x185A}, {"Test Omk185MC"}};
    ScopedCameraModel racing(
        {0x185A},
        [&]() -> std::unique_ptr<CCameraBase> {
            theirs = std::make_shared<CCameraTest>(identity, queryHooks);
            CameraTable::Instance().Install(0, theirs);
            return std::make_unique<CCameraTest>(identity, queryHooks);
        },
        false);
    Plug(0x185A);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
    _Duvix_CAMERA_INFO info;
    ASSERT_EQ(DuvixGetCameraProperty(&info, 0), Duvix_OK);
    EXPECT_STREQ(info.Name, "Test Omk185MC");
    EXPECT_EQ(Object(0), theirs);
    EXPECT_EQ(queryHooks->constructed, 2);
    EXPECT_EQ(queryHooks->destroyed, 1);  // the query's own
}

// The device is counted because it is on the default driver group, but no model owns 0x120C, so
// the query and open both answer NOT_OPEN and no object is made.
TEST_F(Interface, AProductIdWithoutAModelMakesNoObject) {
    // Enumerated on the default driver group, but no model of the table has its product id.
    Bus::Instance().Add<TestCameraDevice>(
        DeviceInfo(0x120C).InGroup(platform::usb::kDefaultDriverGroup));
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
    _Duvix_CAMERA_INFO info;
    EXPECT_EQ(DuvixGetCameraProperty(&info, 0), Duvix_ERR_NOT_OPEN);
    EXPECT_EQ(DuvixOpenCamera(0), Duvix_ERR_NOT_OPEN);
    EXPECT_EQ(Object(0), nullptr);
}

// When a model fails to construct, the query and open give the same NOT_OPEN as when no model
// exists, and nothing is stored.
TEST_F(Interface, AModelThatCannotGetItsMemoryAnswersNotOpen) {
    Plug(0x174A);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
    plainHooks->failConstruction = true;
    _Duvix_CAMERA_INFO info;
    EXPECT_EQ(DuvixGetCameraProperty(&info, 0), Duvix_ERR_NOT_OPEN);
    EXPECT_EQ(DuvixOpenCamera(0), Duvix_ERR_NOT_OPEN);
    EXPECT_EQ(Object(0), nullptr);
}

// The ordinal counts cameras of the same model from slot 0 up to and including the one opened,
// with 0x136C and 0x136D counted as one model: slot 2 gets 2, slot 0 gets 1, and the 0x174A in
// slot 1 gets 1 because it is the first of its model.
TEST_F(Interface, OpenOrdinalCountsEarlierCamerasOfTheSameModel) {
    Plug(0x136C);
    Plug(0x174A);
    Plug(0x136D);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 3);
    ASSERT_EQ(DuvixOpenCamera(2), Duvix_OK);
    EXPECT_EQ(hooks->lastOrdinal, 2);
    EXPECT_EQ(Object(2)->m_openOrdinal, 2);
    _Duvix_CAMERA_INFO info;
    ASSERT_EQ(DuvixGetCameraProperty(&info, 2), Duvix_OK);
    // The query uses the opened object, which has the B variant's name.
    EXPECT_STREQ(info.Name, "Test Omk136MC-B");
    ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
    EXPECT_EQ(hooks->lastOrdinal, 1);
    ASSERT_EQ(DuvixOpenCamera(1), Duvix_OK);
    EXPECT_EQ(plainHooks->lastOrdinal, 1);
}

// A second open of an open camera returns OK without opening or initialising the camera again.
TEST_F(Interface, OpeningAnOpenCameraAgainDoesNothing) {
    Plug(0x136A);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
    ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
    EXPECT_EQ(DuvixOpenCamera(0), Duvix_OK);
    EXPECT_EQ(hooks->opens, 1);
    EXPECT_EQ(hooks->inits, 1);
}

// A failed open keeps the constructed object in its slot, uninitialised; the next open retries on
// that same object, so only one object is ever built, and close destroys it.
TEST_F(Interface, AFailedOpenKeepsTheObjectAndTheNextOpenTriesAgain) {
    Plug(0x136A);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
    hooks->failOpens = 1;
    EXPECT_EQ(DuvixOpenCamera(0), Duvix_ERR_OPEN_FAILED);
    ASSERT_NE(Object(0), nullptr);
    EXPECT_EQ(hooks->inits, 0);
    EXPECT_EQ(DuvixOpenCamera(0), Duvix_OK);
    EXPECT_EQ(hooks->opens, 2);
    EXPECT_EQ(hooks->constructed, 1);
    EXPECT_EQ(DuvixCloseCamera(0), Duvix_OK);
    EXPECT_EQ(hooks->destroyed, 1);
}

// The table still lists the camera, but no device matches its ordinal any more, so open fails
// instead of reporting an unknown index.
TEST_F(Interface, OpenWithoutADeviceForTheOrdinalFails) {
    Plug(0x136A);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
    Bus::Instance().Clear();  // unplugged after the enumeration
    EXPECT_EQ(DuvixOpenCamera(0), Duvix_ERR_OPEN_FAILED);
}

// A failed open first leaves an object to mark; the successful open that follows must clear the
// mark on that same object.
TEST_F(Interface, OpenClearsTheTimeMark) {
    Plug(0x136A);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
    hooks->failOpens = 1;
    ASSERT_EQ(DuvixOpenCamera(0), Duvix_ERR_OPEN_FAILED);
    Object(0)->m_timeMark = true;
    ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
    EXPECT_FALSE(Object(0)->m_timeMark);
}

using OpenCamera = OpenedCameraTest;

// Each image type maps to an internal type and a raw flag, and the frame size is width times
// height times bytes per pixel; for example, 32x24 RGB24 is 32*24*3 = 2304, whatever the bin.
TEST_F(OpenCamera, RegionFormatsRecordTheirTypeAndSize) {
    struct Case {
        int width, height, bin, imgType;
        IMAGE_TYPE type;
        bool raw;
    };
    for (auto c : {Case{32, 24, 1, IMG_RAW8, IMAGE_8BIT, true},
                   Case{32, 24, 2, IMG_RGB24, IMAGE_RGB24, false},
                   Case{16, 8, 2, IMG_RAW16, IMAGE_16BIT, true},
                   Case{64, 48, 1, IMG_Y8, IMAGE_8BIT, false}}) {
        SCOPED_TRACE(c.imgType);
        ASSERT_EQ(DuvixSetROIFormat(0, c.width, c.height, c.bin, c.imgType), Duvix_OK);
        EXPECT_EQ(camera->m_imageType, c.type);
        EXPECT_EQ(camera->m_rawOutput, c.raw);
        // RGB24 takes 3 bytes, RAW16 takes 2, and RAW8 and Y8 take 1.
        const int bytes = c.imgType == IMG_RGB24 ? 3 : c.imgType == IMG_RAW16 ? 2 : 1;
        EXPECT_EQ(CameraTable::Instance().FrameSize(0),
                  static_cast<std::uint32_t>(c.width * c.height * bytes));
        // -5 is not a valid type, so a value that matches afterwards must have been written by the
        // getter.
        int width = 0, height = 0, bin = 0, imgType = -5;
        ASSERT_EQ(DuvixGetROIFormat(0, &width, &height, &bin, &imgType), Duvix_OK);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(bin, c.bin);
        EXPECT_EQ(imgType, c.imgType);
    }
}

// A valid Y8 region is set first, so each refused type can be seen to leave the width, the raw
// flag and the 32*24 = 768 frame size unchanged.
TEST_F(OpenCamera, ImageTypesOutsideZeroToThreeChangeNothing) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_Y8), Duvix_OK);
    for (int imgType : {4, -1, 1000}) {
        SCOPED_TRACE(imgType);
        EXPECT_EQ(DuvixSetROIFormat(0, 16, 16, 1, imgType), Duvix_ERR_IMAGE_TYPE);
        EXPECT_EQ(camera->m_width, 32);
        EXPECT_FALSE(camera->m_rawOutput);
        EXPECT_EQ(CameraTable::Instance().FrameSize(0), 32u * 24);
    }
}

// Refused cases: a zero or negative size or bin, a width of 30 or a height of 25 where 32 and 24
// pass, a width of 68 on the 64-wide sensor, and 32x32 at bin 2, which needs 64 rows where 48 fit.
TEST_F(OpenCamera, RefusedRegionsKeepTheOutputAsItWas) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_Y8), Duvix_OK);
    struct Case {
        int width, height, bin;
    };
    for (auto c : {Case{0, 24, 1}, Case{32, -2, 1}, Case{32, 24, 0}, Case{32, 24, -1},
                   Case{30, 24, 1}, Case{32, 25, 1}, Case{68, 24, 1}, Case{32, 32, 2}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bin " << c.bin);
        // Asking for RAW8 would switch on the raw flag, so the check that follows shows the flag
        // is put back after a refusal.
        EXPECT_EQ(DuvixSetROIFormat(0, c.width, c.height, c.bin, IMG_RAW8), Duvix_ERR_ROI_SIZE);
        // A luminance stream stays one: the raw flag goes back to what it was.
        EXPECT_FALSE(camera->m_rawOutput);
        EXPECT_EQ(CameraTable::Instance().FrameSize(0), 32u * 24);
    }
    // After the refusals the camera still answers calls normally.
    int x = -1, y = -1;
    EXPECT_EQ(DuvixGetStartPos(0, &x, &y), Duvix_OK);
}

// Bin 3 reaches the model unchecked and is stored as given.
TEST_F(OpenCamera, ABinTheModelDoesNotListIsPassedOn) {
    EXPECT_EQ(DuvixSetROIFormat(0, 16, 8, 3, IMG_RAW8), Duvix_OK);
    EXPECT_EQ(camera->m_bin, 3);
}

// Positions given in binned pixels are multiplied by the bin: (5, 3) at bin 2 stores (10, 6), and
// the sensor receives 10; reading divides again, so 11 becomes 5.
TEST_F(OpenCamera, StartPositionIsInBinnedPixels) {
    ASSERT_EQ(DuvixSetROIFormat(0, 16, 8, 2, IMG_RAW8), Duvix_OK);
    ASSERT_EQ(DuvixSetStartPos(0, 5, 3), Duvix_OK);
    EXPECT_EQ(camera->m_startX, 10);
    EXPECT_EQ(camera->m_startY, 6);
    EXPECT_EQ(device->SensorByte(0x10), 10);
    int x = 0, y = 0;
    ASSERT_EQ(DuvixGetStartPos(0, &x, &y), Duvix_OK);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 3);
    camera->m_startX = 11;  // a model's own position, not a multiple of the bin
    ASSERT_EQ(DuvixGetStartPos(0, &x, &y), Duvix_OK);
    EXPECT_EQ(x, 5);
    hooks->refuseStartPos = true;
    // If the model refuses the position, the call returns START_POS.
    EXPECT_EQ(DuvixSetStartPos(0, 1, 1), Duvix_ERR_START_POS);
    // Huge positions reach the model clamped, not overflowed.
    hooks->refuseStartPos = false;
    // Doubling 0x7FFFFFFF would overflow an int; the model instead receives a value it clamps to
    // 64 - 32, the largest X at which a 16-pixel width at bin 2 (32 sensor pixels) still fits.
    EXPECT_EQ(DuvixSetStartPos(0, 0x7FFFFFFF, 0x7FFFFFFF), Duvix_OK);
    EXPECT_EQ(camera->m_startX, 64 - 32);
}

// Control calls go through the base class: the list has 13 entries, so indices 13 and -1 are
// refused, and values are clamped by the model, so a gain of 500 is stored and written to the
// sensor as 100.
TEST_F(OpenCamera, ControlsGoThroughTheBase) {
    int count = 0;
    ASSERT_EQ(DuvixGetNumOfControls(0, &count), Duvix_OK);
    EXPECT_EQ(count, 13);
    _Duvix_CONTROL_CAPS caps;
    ASSERT_EQ(DuvixGetControlCaps(0, 0, &caps), Duvix_OK);
    EXPECT_STREQ(caps.Name, "Gain");
    EXPECT_EQ(caps.MaxValue, 100);
    EXPECT_EQ(DuvixGetControlCaps(0, 13, &caps), Duvix_ERR_BAD_CONTROL);
    EXPECT_EQ(DuvixGetControlCaps(0, -1, &caps), Duvix_ERR_BAD_CONTROL);

    EXPECT_EQ(DuvixSetControlValue(0, Duvix_GAIN, 500, Duvix_TRUE), Duvix_OK);
    std::int32_t value = 0;
    Duvix_BOOL isAuto = Duvix_FALSE;
    ASSERT_EQ(DuvixGetControlValue(0, Duvix_GAIN, &value, &isAuto), Duvix_OK);
    EXPECT_EQ(value, 100);  // the model clamps
    EXPECT_EQ(isAuto, Duvix_TRUE);
    EXPECT_EQ(device->SensorRegister(0x20), 100);
    // Only exactly 1 counts as auto.
    EXPECT_EQ(OcellanSetControlValueWithAuto(0, Duvix_GAIN, 20, 2), Duvix_OK);
    ASSERT_EQ(DuvixGetControlValue(0, Duvix_GAIN, &value, &isAuto), Duvix_OK);
    EXPECT_EQ(isAuto, Duvix_FALSE);

    // Overclock cannot be set on this model and fails, while the flip value is stored and read
    // back unchanged.
    EXPECT_EQ(DuvixSetControlValue(0, Duvix_OVERCLK, 10, Duvix_FALSE), Duvix_ERR_FAILED);
    EXPECT_EQ(DuvixSetControlValue(0, Duvix_FLIP, 3, Duvix_FALSE), Duvix_OK);
    ASSERT_EQ(DuvixGetControlValue(0, Duvix_FLIP, &value, &isAuto), Duvix_OK);
    EXPECT_EQ(value, 3);
    // Stores 0xFF83; getting -125 back shows the temperature register is read as a signed 16-bit
    // value.
    device->SetSensorRegister(0x30, static_cast<std::uint16_t>(-125));
    ASSERT_EQ(DuvixGetControlValue(0, Duvix_TEMPERATURE, &value, &isAuto), Duvix_OK);
    EXPECT_EQ(value, -125);
}

// The type is compared as unsigned, so negative types wrap to huge values and are refused along
// with 18 and 1000; a refused get also clears the caller's auto flag to FALSE.
TEST_F(OpenCamera, ControlTypesAreComparedUnsigned) {
    std::int32_t value = 0;
    Duvix_BOOL isAuto = Duvix_TRUE;
    for (int type : {-1, 18, 1000, INT32_MIN}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(DuvixGetControlValue(0, type, &value, &isAuto), Duvix_ERR_BAD_CONTROL);
        EXPECT_EQ(isAuto, Duvix_FALSE);
        EXPECT_EQ(DuvixSetControlValue(0, type, 1, Duvix_FALSE), Duvix_ERR_BAD_CONTROL);
    }
}

// Without a cooler, setting the target temperature or switching the cooler fails, and all three
// cooler controls are unknown to a get.
TEST_F(OpenCamera, CoolerControlsOnAnUncooledCamera) {
    EXPECT_EQ(DuvixSetControlValue(0, Duvix_TARGETTEMP, -10, Duvix_FALSE), Duvix_ERR_FAILED);
    EXPECT_EQ(DuvixSetControlValue(0, Duvix_COOLER_ON, 1, Duvix_FALSE), Duvix_ERR_FAILED);
    EXPECT_EQ(DuvixSetControlValue(0, Duvix_COOLER_ON, 0, Duvix_FALSE), Duvix_ERR_FAILED);
    std::int32_t value = 0;
    Duvix_BOOL isAuto;
    for (int type : {Duvix_COOLPOWERPERC, Duvix_TARGETTEMP, Duvix_COOLER_ON})
        EXPECT_EQ(DuvixGetControlValue(0, type, &value, &isAuto), Duvix_ERR_BAD_CONTROL) << type;
    // Power is read-only at the interface.
    EXPECT_EQ(DuvixSetControlValue(0, Duvix_COOLPOWERPERC, 50, Duvix_FALSE), Duvix_OK);
}

// A null path only reports whether subtraction is on; an enable with a path must name a
// 64-pixel-wide BMP, since a 24-bit file and a 32-wide file are refused as wrong format.
TEST_F(OpenCamera, DarkFramesComeFromBmpFilesOfTheSensorsSize) {
    Duvix_BOOL inOut = Duvix_FALSE;
    ASSERT_EQ(DuvixEnableDarkSubtract(0, nullptr, &inOut), Duvix_OK);
    EXPECT_EQ(inOut, Duvix_FALSE);
    platform::testing::TempDir files;
    std::string good = (files.Path() / "dark.bmp").string();
    TestBmp{}.WriteTo(good);
    std::string deep = (files.Path() / "deep.bmp").string();
    TestBmp{.bitsPerPixel = 24}.WriteTo(deep);
    std::string small = (files.Path() / "small.bmp").string();
    TestBmp{.width = 32}.WriteTo(small);
    std::string missing = (files.Path() / "missing.bmp").string();
    // A path longer than the camera keeps is cut, never overrun.
    std::string longPath(1000, 'p');
    struct Case {
        std::string* path;
        int want;
        bool subtracting;
    };
    // A good file whose path is 255 bytes long, named by a 256-byte path: cut to what the
    // camera keeps, it would open that file.
    std::string cutToGood = (files.Path() / "").string();
    // The directory with its trailing separator, plus filler, plus the 4 bytes of ".bmp" make
    // exactly 255 bytes, so one more byte makes a path the camera would cut back to this file.
    cutToGood += std::string(255 - cutToGood.size() - 4, 'c') + ".bmp";
    ASSERT_EQ(cutToGood.size(), 255u);
    TestBmp{}.WriteTo(cutToGood);
    std::string beyondGood = cutToGood + "x";
    for (Case c :
         {Case{&deep, Duvix_ERR_FILE_FORMAT, false}, Case{&small, Duvix_ERR_FILE_FORMAT, false},
          Case{&good, Duvix_OK, true}, Case{&missing, Duvix_ERR_FILE_OPEN, false},
          Case{&longPath, Duvix_ERR_FILE_OPEN, false},
          Case{&beyondGood, Duvix_ERR_FILE_OPEN, false}}) {
        SCOPED_TRACE(*c.path);
        // Each case asks to enable with the flag TRUE, then queries with a null path; because the
        // good file comes before the failing cases, a failed enable is seen to switch subtraction
        // off again.
        inOut = Duvix_TRUE;
        EXPECT_EQ(DuvixEnableDarkSubtract(0, c.path->data(), &inOut), c.want);
        inOut = Duvix_FALSE;
        ASSERT_EQ(DuvixEnableDarkSubtract(0, nullptr, &inOut), Duvix_OK);
        EXPECT_EQ(inOut, c.subtracting ? Duvix_TRUE : Duvix_FALSE);
        if (c.want == Duvix_OK) {
            // After a successful enable the stored path equals the good file's path.
            EXPECT_STREQ(camera->m_darkBmpPath, good.c_str());
        }
    }
    inOut = Duvix_TRUE;
    ASSERT_EQ(DuvixEnableDarkSubtract(0, good.data(), &inOut), Duvix_OK);
    // Offset 2*64 + 3 = 131 of the 64-wide dark frame holds the TestBmp value pixel(2, 3).
    EXPECT_EQ(camera->m_darkFull[2 * 64 + 3], TestBmp{}.pixel(2, 3));
    EXPECT_EQ(DuvixDisableDarkSubtract(0), Duvix_OK);
    EXPECT_FALSE(camera->m_darkSubtract);
}

// The ID round-trips byte for byte, but only while the camera is idle; during capture both the get
// and the set fail.
TEST_F(OpenCamera, IdentificationAndGuiding) {
    _Duvix_ID id;
    std::memset(&id, 7, sizeof id);
    _Duvix_ID read{};
    EXPECT_EQ(DuvixGetID(0, &read), Duvix_ERR_FAILED);  // no page yet
    ASSERT_EQ(DuvixSetID(0, id), Duvix_OK);
    ASSERT_EQ(DuvixGetID(0, &read), Duvix_OK);
    EXPECT_EQ(std::memcmp(&read, &id, sizeof id), 0);
    // Not while the camera streams: the flash shares the bus.
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
    EXPECT_EQ(DuvixGetID(0, &read), Duvix_ERR_FAILED);
    EXPECT_EQ(DuvixSetID(0, id), Duvix_ERR_FAILED);
    ASSERT_EQ(DuvixStopVideoCapture(0), Duvix_OK);

    // Clears the log so that only the guide requests are counted.
    device->ClearRequestLog();
    // Only directions 0 and 3 reach the device as an on request (0xB0) and an off request (0xB1)
    // with the direction as value; 4 and -1 still return OK but send nothing, which gives 4 logged
    // requests.
    for (int direction : {0, 3, 4, -1}) {
        SCOPED_TRACE(direction);
        EXPECT_EQ(DuvixPulseGuideOn(0, direction), Duvix_OK);
        EXPECT_EQ(DuvixPulseGuideOff(0, direction), Duvix_OK);
    }
    const auto log = device->RequestLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].request, 0xB0);
    EXPECT_EQ(log[0].value, 0);
    EXPECT_EQ(log[1].request, 0xB1);
    EXPECT_EQ(log[3].value, 3);
    EXPECT_EQ(device->Guide().Pulses(3), 1);
}

// Only statuses 0 to 3 are copied out; 7 leaves whatever the caller's variable held, here the 0
// written by the previous call.
TEST_F(OpenCamera, ExposureStatusOutsideTheFourLeavesTheCallersValue) {
    int status = -9;
    ASSERT_EQ(DuvixGetExpStatus(0, &status), Duvix_OK);
    EXPECT_EQ(status, 0);
    camera->m_expStatus = 7;
    ASSERT_EQ(DuvixGetExpStatus(0, &status), Duvix_OK);
    EXPECT_EQ(status, 0);
    camera->m_expStatus = 3;
    ASSERT_EQ(DuvixGetExpStatus(0, &status), Duvix_OK);
    EXPECT_EQ(status, 3);
    // Puts the status back to 0 before the test ends.
    camera->m_expStatus = 0;
}

// Resetting the fixture's reference leaves the table as the object's last holder, so close
// destroys it, stops the stream, clears the slot and its frame size, and a second close still
// returns OK.
TEST_F(OpenCamera, CloseStopsReleasesAndForgetsTheRegion) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
    camera.reset();
    EXPECT_EQ(DuvixCloseCamera(0), Duvix_OK);
    EXPECT_EQ(Object(0), nullptr);
    EXPECT_EQ(hooks->destroyed, 1);
    EXPECT_EQ(CameraTable::Instance().FrameSize(0), 0u);
    EXPECT_FALSE(device->Streaming());
    EXPECT_EQ(DuvixCloseCamera(0), Duvix_OK);
}

// Stopping video capture saves the settings, so the gain of 77 is still there after a close and a
// new open.
TEST_F(OpenCamera, SettingsAreSavedWhenVideoCaptureStops) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    ASSERT_EQ(DuvixSetControlValue(0, Duvix_GAIN, 77, Duvix_FALSE), Duvix_OK);
    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
    ASSERT_EQ(DuvixStopVideoCapture(0), Duvix_OK);
    camera.reset();
    ASSERT_EQ(DuvixCloseCamera(0), Duvix_OK);
    ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
    std::int32_t value = 0;
    Duvix_BOOL isAuto;
    ASSERT_EQ(DuvixGetControlValue(0, Duvix_GAIN, &value, &isAuto), Duvix_OK);
    EXPECT_EQ(value, 77);
}

}  // namespace
