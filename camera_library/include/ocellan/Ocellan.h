#pragma once
// The camera library's interface: the one header a host program includes.
//
// Cameras are addressed by index: the position of the camera in the list that the last
// DuvixGetNumOfConnectedCameras built (driver group order, then the driver's device order).
// Every function but the enumeration returns a Duvix_ERROR_CODE. Records are owned by the
// caller and passed by pointer; all fields are little-endian and fixed-width, and their
// offsets are part of the interface. Nothing here throws and the library writes no output.
//
// Threads: open, close, property, capability and control calls come from one thread; a
// camera's frame reads (and its control reads) may come from a thread of its own. Closing a
// camera while another thread waits for one of its frames wakes that reader with a failure.
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define OCELLAN_API __attribute__((visibility("default")))
#else
#define OCELLAN_API
#endif

#ifdef __cplusplus
#define OCELLAN_STATIC_ASSERT(condition, message) static_assert(condition, message)
// A caller may pass any int where an enumeration is asked (C does not check): in C++ each is an
// int as in C, so that the library can refuse a value outside the list instead of holding a
// value its enumeration cannot represent.
#define OCELLAN_ENUM_INT : int
extern "C" {
#else
#define OCELLAN_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#define OCELLAN_ENUM_INT
#endif

typedef enum Duvix_BOOL OCELLAN_ENUM_INT {
    Duvix_FALSE = 0,
    Duvix_TRUE = 1,
} Duvix_BOOL;

// Image type at the interface. IMG_END ends lists.
typedef enum IMG_TYPE OCELLAN_ENUM_INT {
    IMG_RAW8 = 0,   // one byte a pixel: the raw mosaic on colour models
    IMG_RGB24 = 1,  // three bytes a pixel: blue, green, red
    IMG_RAW16 = 2,  // two bytes a pixel
    IMG_Y8 = 3,     // one byte of luminance a pixel
    IMG_END = -1,
} IMG_TYPE;

// Colour filter phase of a sensor's top-left 2 x 2 cell, named by the first row's two
// colours (BAYER_RG is R G over G B).
typedef enum BayerPattern OCELLAN_ENUM_INT {
    BAYER_RG = 0,
    BAYER_BG = 1,
    BAYER_GR = 2,
    BAYER_GB = 3,
} BayerPattern;

// Pulse-guide direction, passed through to the camera.
typedef enum GuideD OCELLAN_ENUM_INT {
    GUIDE_NORTH = 0,
    GUIDE_SOUTH = 1,
    GUIDE_EAST = 2,
    GUIDE_WEST = 3,
} GuideD;

// The controls; each model offers its own subset (DuvixGetNumOfControls and
// DuvixGetControlCaps list them). Temperature is in tenths of a degree Celsius, exposure in
// microseconds, bandwidth and cooler power in percent.
typedef enum Duvix_CONTROL_TYPE OCELLAN_ENUM_INT {
    Duvix_GAIN = 0,
    Duvix_EXPOSURE = 1,
    Duvix_GAMMA = 2,
    Duvix_WB_R = 3,
    Duvix_WB_B = 4,
    Duvix_BRIGHTNESS = 5,
    Duvix_BANDWIDTH = 6,
    Duvix_OVERCLK = 7,
    Duvix_TEMPERATURE = 8,
    Duvix_FLIP = 9,  // 0 none, 1 horizontal, 2 vertical, 3 both
    Duvix_AUTOEXPMAXGAIN = 10,
    Duvix_AUTOEXPMAXEXP = 11,  // seconds
    Duvix_AUTOEXPMAXBRIGHTNESS = 12,
    Duvix_HARDWAREBIN = 13,
    Duvix_HIGHSPEEDMODE = 14,
    Duvix_COOLPOWERPERC = 15,
    Duvix_TARGETTEMP = 16,  // degrees Celsius, cooled cameras only
    Duvix_COOLER_ON = 17,   // cooled cameras only
} Duvix_CONTROL_TYPE;

typedef enum Duvix_ERROR_CODE OCELLAN_ENUM_INT {
    Duvix_OK = 0,
    Duvix_ERR_NO_SUCH_ENTRY = 1,      // index outside the list (DuvixGetCameraProperty only)
    Duvix_ERR_NO_SUCH_CAMERA = 2,     // index outside the list (every other function)
    Duvix_ERR_BAD_CONTROL = 3,        // control index or type not valid for the camera
    Duvix_ERR_NOT_OPEN = 4,           // no camera object, or the model refused to start or stop
    Duvix_ERR_OPEN_FAILED = 5,        // no device for the camera, or it failed to open
    Duvix_ERR_FILE_OPEN = 6,          // the dark-frame file failed to open
    Duvix_ERR_FILE_FORMAT = 7,        // the dark-frame file is not an 8-bit BMP of the sensor
    Duvix_ERR_ROI_SIZE = 8,           // region size, bin or type refused
    Duvix_ERR_IMAGE_TYPE = 9,         // image type outside 0-3
    Duvix_ERR_START_POS = 10,         // start position refused
    Duvix_ERR_NO_FRAME = 11,          // no frame within the wait, or the device is gone
    Duvix_ERR_BUFFER_SMALL = 13,      // the buffer is smaller than the frame, or no region set
    Duvix_ERR_CAPTURE_RUNNING = 14,   // single exposure asked while video capture runs
    Duvix_ERR_EXPOSURE_RUNNING = 15,  // video capture asked while a single exposure works
    Duvix_ERR_FAILED = 16,            // the device operation failed
} Duvix_ERROR_CODE;

#pragma pack(push, 4)

// The camera property record (212 bytes).
typedef struct _Duvix_CAMERA_INFO {
    char Name[64];  // model name, NUL-terminated
    int32_t CameraIndex;
    int32_t MaxHeight;  // sensor size in pixels
    int32_t MaxWidth;
    Duvix_BOOL IsColor;
    int32_t BayerPattern;  // a BayerPattern value
    // Bin factors in the model's order; the entry after the last factor is 0 unless all 16
    // are factors.
    int32_t SupportedBins[16];
    // IMG_TYPE values in the order IMG_RAW8, IMG_RGB24, IMG_Y8, IMG_RAW16 (those supported),
    // then IMG_END.
    int32_t SupportedImageTypes[8];
    uint8_t Reserved[4];  // never written: keeps the double at offset 184
    double PixelSizeUm;
    Duvix_BOOL HasMechanicalShutter;  // always 0
    Duvix_BOOL HasGuidePort;          // always 1
    Duvix_BOOL IsCooled;
    Duvix_BOOL IsUSB3Host;  // found on a USB3 host port
    Duvix_BOOL IsUSB3Camera;
} _Duvix_CAMERA_INFO;

// A control's capability record (216 bytes).
typedef struct _Duvix_CONTROL_CAPS {
    char Name[64];          // NUL-terminated
    char Description[128];  // NUL-terminated
    int32_t MaxValue;
    int32_t MinValue;
    int32_t DefaultValue;
    Duvix_BOOL IsAutoSupported;
    Duvix_BOOL IsWritable;
    Duvix_CONTROL_TYPE ControlType;
} _Duvix_CONTROL_CAPS;

// Identification bytes kept in the camera's flash; opaque to the library.
typedef struct _Duvix_ID {
    unsigned char id[32];
} _Duvix_ID;

#pragma pack(pop)

OCELLAN_STATIC_ASSERT(sizeof(Duvix_BOOL) == 4, "Duvix_BOOL is 32 bits");
OCELLAN_STATIC_ASSERT(sizeof(IMG_TYPE) == 4, "IMG_TYPE is 32 bits");
OCELLAN_STATIC_ASSERT(sizeof(Duvix_CONTROL_TYPE) == 4, "Duvix_CONTROL_TYPE is 32 bits");
OCELLAN_STATIC_ASSERT(sizeof(Duvix_ERROR_CODE) == 4, "Duvix_ERROR_CODE is 32 bits");

OCELLAN_STATIC_ASSERT(sizeof(_Duvix_CAMERA_INFO) == 212, "camera property record size");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CAMERA_INFO, CameraIndex) == 64, "CameraIndex");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CAMERA_INFO, MaxHeight) == 68, "MaxHeight");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CAMERA_INFO, MaxWidth) == 72, "MaxWidth");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CAMERA_INFO, IsColor) == 76, "IsColor");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CAMERA_INFO, BayerPattern) == 80, "BayerPattern");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CAMERA_INFO, SupportedBins) == 84, "SupportedBins");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CAMERA_INFO, SupportedImageTypes) == 148,
                      "SupportedImageTypes");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CAMERA_INFO, Reserved) == 180, "Reserved");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CAMERA_INFO, PixelSizeUm) == 184, "PixelSizeUm");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CAMERA_INFO, HasMechanicalShutter) == 192,
                      "HasMechanicalShutter");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CAMERA_INFO, HasGuidePort) == 196, "HasGuidePort");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CAMERA_INFO, IsCooled) == 200, "IsCooled");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CAMERA_INFO, IsUSB3Host) == 204, "IsUSB3Host");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CAMERA_INFO, IsUSB3Camera) == 208, "IsUSB3Camera");

OCELLAN_STATIC_ASSERT(sizeof(_Duvix_CONTROL_CAPS) == 216, "control capability record size");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CONTROL_CAPS, Description) == 64, "Description");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CONTROL_CAPS, MaxValue) == 192, "MaxValue");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CONTROL_CAPS, MinValue) == 196, "MinValue");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CONTROL_CAPS, DefaultValue) == 200, "DefaultValue");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CONTROL_CAPS, IsAutoSupported) == 204, "IsAutoSupported");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CONTROL_CAPS, IsWritable) == 208, "IsWritable");
OCELLAN_STATIC_ASSERT(offsetof(_Duvix_CONTROL_CAPS, ControlType) == 212, "ControlType");

OCELLAN_STATIC_ASSERT(sizeof(_Duvix_ID) == 32, "identification record size");

// Enumerates the attached cameras and returns their number. Camera objects already made stay
// in their slots, so enumerate before opening, not while cameras are open.
OCELLAN_API int DuvixGetNumOfConnectedCameras(void);

// Fills the property record of a camera; a camera that is not open is made for the query
// (and for an A/B-variant model briefly opened, to learn its name) and released again.
OCELLAN_API int DuvixGetCameraProperty(_Duvix_CAMERA_INFO* info, int index);

// Opens the camera (enumerating first when no enumeration ran yet). Opening an open camera
// again succeeds without touching it.
OCELLAN_API int DuvixOpenCamera(int index);
// Stops a running capture, closes the camera and releases its object.
OCELLAN_API int DuvixCloseCamera(int index);

OCELLAN_API int DuvixGetNumOfControls(int index, int* count);
OCELLAN_API int DuvixGetControlCaps(int index, int controlIndex, _Duvix_CONTROL_CAPS* caps);
OCELLAN_API int DuvixGetControlValue(int index, int controlType, int32_t* value,
                                     Duvix_BOOL* isAuto);
// isAuto counts as true only when it is exactly Duvix_TRUE.
OCELLAN_API int DuvixSetControlValue(int index, int controlType, int32_t value, Duvix_BOOL isAuto);

// Region of width x height output (binned) pixels, bin >= 1, an IMG_TYPE 0-3. Call it after
// every open and before the first frame read.
OCELLAN_API int DuvixSetROIFormat(int index, int width, int height, int bin, int imgType);
OCELLAN_API int DuvixGetROIFormat(int index, int* width, int* height, int* bin, int* imgType);
// Start of the region in binned pixels.
OCELLAN_API int DuvixSetStartPos(int index, int x, int y);
OCELLAN_API int DuvixGetStartPos(int index, int* x, int* y);
// Frames dropped since capture started because the reader did not keep up.
OCELLAN_API int DuvixGetDroppedFrames(int index, int* count);

// *inOut nonzero: loads the dark frame from bmpPath and switches subtraction on (0, 6 or 7;
// a path of 256 bytes or more is not opened: 6). *inOut zero: writes to *inOut whether dark
// subtraction is on.
OCELLAN_API int DuvixEnableDarkSubtract(int index, char* bmpPath, Duvix_BOOL* inOut);
OCELLAN_API int DuvixDisableDarkSubtract(int index);

OCELLAN_API int DuvixStartVideoCapture(int index);
OCELLAN_API int DuvixStopVideoCapture(int index);
// Copies the oldest frame into buffer, waiting up to waitMs milliseconds (-1: no limit) while
// the camera is there. A camera that is gone (its transfers end with "no device", or it left
// the bus) fails the waiting read at once, and every later one, with Duvix_ERR_NO_FRAME; a
// frame queued before it went is still copied. A long-exposure model that reconnects a lost
// device tries that first, and its reads fail so once the reconnect has failed.
OCELLAN_API int DuvixGetVideoData(int index, unsigned char* buffer, int32_t bufferSize, int waitMs);

OCELLAN_API int DuvixStartExposure(int index);
OCELLAN_API int DuvixStopExposure(int index);
// 0 idle, 1 working, 2 success, 3 failed.
OCELLAN_API int DuvixGetExpStatus(int index, int* status);
// The frame of the single exposure: waits while the exposure works, answers at once when it
// is idle or ended, when no capture runs (also after a video capture was stopped), and when
// the camera is gone (as DuvixGetVideoData).
OCELLAN_API int DuvixGetDataAfterExp(int index, unsigned char* buffer, int32_t bufferSize);

OCELLAN_API int DuvixPulseGuideOn(int index, int direction);
OCELLAN_API int DuvixPulseGuideOff(int index, int direction);

OCELLAN_API int DuvixGetID(int index, _Duvix_ID* id);
OCELLAN_API int DuvixSetID(int index, _Duvix_ID id);

#ifdef __cplusplus
}  // extern "C"
#endif
