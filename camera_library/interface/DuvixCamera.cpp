// The library's exported functions: every call checks its camera index against the last
// enumeration, finds the camera object of the index and reaches the model through the
// camera base. Nothing is thrown across this boundary and nothing is logged.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/CCameraBase.h"
#include "interface/CameraTable.h"
#include "interface/CoolerControls.h"
#include "ocellan/Ocellan.h"

namespace {

using CameraPtr = std::shared_ptr<CCameraBase>;

// How long one wait for a single exposure's frame lasts before the exposure status is
// looked at again.
constexpr std::uint32_t kExposureWaitSliceMs = 50;

CameraTable& Table() {
    return CameraTable::Instance();
}

// Runs body; an exception that escapes a model becomes onFailure.
template <class Body>
int Guarded(int onFailure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

// The prologue of an indexed function: 2 for an index outside the last enumeration, 4 for an
// index without a camera object, else 0 and the object.
struct Target {
    int code = Duvix_OK;
    CameraPtr camera;
    std::uint32_t frameSize = 0;  // as recorded when the object was found
};

Target Find(int index) {
    if (!Table().IndexValid(index)) return {Duvix_ERR_NO_SUCH_CAMERA, nullptr};
    std::uint32_t frameSize = 0;
    CameraPtr camera = Table().Camera(index, frameSize);
    if (camera == nullptr) return {Duvix_ERR_NOT_OPEN, nullptr};
    return {Duvix_OK, std::move(camera), frameSize};
}

template <class Body>
int WithCamera(int index, Body&& body) noexcept {
    return Guarded(Duvix_ERR_FAILED, [&] {
        Target target = Find(index);
        if (target.code != Duvix_OK) return target.code;
        return static_cast<int>(body(*target.camera));
    });
}

// As WithCamera, for the frame reads: the body also gets the frame size found with the object.
template <class Body>
int WithCameraFrame(int index, Body&& body) noexcept {
    return Guarded(Duvix_ERR_FAILED, [&] {
        Target target = Find(index);
        if (target.code != Duvix_OK) return target.code;
        return static_cast<int>(body(*target.camera, target.frameSize));
    });
}

int BytesPerPixel(int imgType) {
    switch (imgType) {
        case IMG_RGB24:
            return 3;
        case IMG_RAW16:
            return 2;
        default:
            return 1;
    }
}

IMAGE_TYPE OutputTypeOf(int imgType) {
    switch (imgType) {
        case IMG_RGB24:
            return IMAGE_RGB24;
        case IMG_RAW16:
            return IMAGE_16BIT;
        default:
            return IMAGE_8BIT;
    }
}

// Only the four directions exist; any other value sends nothing.
bool IsGuideDirection(int direction) {
    return direction >= GUIDE_NORTH && direction <= GUIDE_WEST;
}

// A flag as the caller passed it. C callers may pass any int where a Duvix_BOOL is declared,
// and such a value is read as its bytes, never as the enumeration.
int FlagValue(const Duvix_BOOL& flag) {
    static_assert(sizeof(Duvix_BOOL) == sizeof(int));
    int value;
    std::memcpy(&value, &flag, sizeof value);
    return value;
}

int ClampedProduct(int a, int b) {
    const std::int64_t product = std::int64_t{a} * b;
    return static_cast<int>(std::clamp<std::int64_t>(product, INT_MIN, INT_MAX));
}

// The caller's buffer must hold both the frame size recorded for the index and what the
// model will actually write; no recorded size (no region format since the open) holds nothing.
bool BufferHoldsFrame(const CCameraBase& camera, std::uint32_t frameSize,
                      const unsigned char* buffer, std::int32_t bufferSize) {
    if (frameSize == 0 || buffer == nullptr || bufferSize < 0) return false;
    const auto size = static_cast<std::int64_t>(bufferSize);
    return size >= frameSize && size >= camera.OutputFrameBytes();
}

}  // namespace

extern "C" {

int DuvixGetNumOfConnectedCameras(void) {
    return Guarded(0, [] {
        Table().SetEnumeration(EnumerateCameras());
        return Table().Count();
    });
}

int DuvixGetCameraProperty(_Duvix_CAMERA_INFO* info, int index) {
    return Guarded(Duvix_ERR_FAILED, [&] {
        if (!Table().IndexValid(index)) return static_cast<int>(Duvix_ERR_NO_SUCH_ENTRY);
        info->CameraIndex = index;
        CameraPtr camera = Table().Camera(index);
        bool madeHere = false;
        if (camera == nullptr) {
            CameraPtr made = CreateCameraByProductId(index, false);
            if (made == nullptr) return static_cast<int>(Duvix_ERR_NOT_OPEN);
            // Another thread may have installed a camera in the slot meanwhile: that one is
            // used and left where it is.
            camera = Table().Install(index, made);
            madeHere = camera == made;
        }
        const bool temporaryOpen = madeHere && Table().TemporaryOpen();
        // An A/B variant learns its name from the device: open it for the query.
        if (temporaryOpen) DuvixOpenCamera(index);
        camera->GetCameraProperty(info);
        if (madeHere) {
            if (temporaryOpen)
                DuvixCloseCamera(index);
            else
                Table().Remove(index, camera);
        }
        Table().SetTemporaryOpen(false);
        return static_cast<int>(Duvix_OK);
    });
}

int DuvixOpenCamera(int index) {
    return Guarded(Duvix_ERR_OPEN_FAILED, [&] {
        if (Table().Count() == 0) DuvixGetNumOfConnectedCameras();
        if (!Table().IndexValid(index)) return static_cast<int>(Duvix_ERR_NO_SUCH_CAMERA);
        CameraPtr camera = Table().Camera(index);
        if (camera != nullptr) {
            if (!Table().TemporaryOpen() && camera->m_isOpen) return static_cast<int>(Duvix_OK);
        } else {
            camera = CreateCameraByProductId(index, true);
            if (camera == nullptr) return static_cast<int>(Duvix_ERR_NOT_OPEN);
            camera = Table().Install(index, std::move(camera));
        }
        // A region set before this open no longer describes what the model will deliver.
        Table().SetFrameSize(index, 0);
        const int ordinal = Table().OpenOrdinal(index);
        camera->m_openOrdinal = ordinal;
        const bool opened = camera->OpenCamera(ordinal);
        camera->m_timeMark = false;
        if (!opened) return static_cast<int>(Duvix_ERR_OPEN_FAILED);
        if (Table().TemporaryOpen()) return static_cast<int>(Duvix_OK);
        camera->InitCamera();
        return static_cast<int>(Duvix_OK);
    });
}

int DuvixCloseCamera(int index) {
    return Guarded(Duvix_ERR_FAILED, [&] {
        if (!Table().IndexValid(index)) return static_cast<int>(Duvix_ERR_NO_SUCH_CAMERA);
        CameraPtr camera = Table().Take(index);
        if (camera == nullptr) return static_cast<int>(Duvix_OK);
        // A reader waiting for a frame of this camera wakes with a failure; the object goes
        // when the last such reader has left it.
        camera->m_frameRing->Close();
        camera->CloseCamera();
        return static_cast<int>(Duvix_OK);
    });
}

int DuvixGetNumOfControls(int index, int* count) {
    return WithCamera(index, [&](CCameraBase& camera) {
        *count = camera.GetNumOfControls();
        return Duvix_OK;
    });
}

int DuvixGetControlCaps(int index, int controlIndex, _Duvix_CONTROL_CAPS* caps) {
    return WithCamera(index, [&](CCameraBase& camera) {
        return camera.GetControlCaps(controlIndex, caps) ? Duvix_OK : Duvix_ERR_BAD_CONTROL;
    });
}

int DuvixGetControlValue(int index, int controlType, std::int32_t* value, Duvix_BOOL* isAuto) {
    return WithCamera(index, [&](CCameraBase& camera) {
        // Compared unsigned: a negative type is as far out of range as a large one.
        if (static_cast<unsigned>(controlType) > Duvix_COOLER_ON) {
            *isAuto = Duvix_FALSE;
            return Duvix_ERR_BAD_CONTROL;
        }
        const auto type = static_cast<Duvix_CONTROL_TYPE>(controlType);
        return camera.GetControlValue(type, value, isAuto) ? Duvix_OK : Duvix_ERR_BAD_CONTROL;
    });
}

int DuvixSetControlValue(int index, int controlType, std::int32_t value, Duvix_BOOL isAuto) {
    return WithCamera(index, [&](CCameraBase& camera) {
        if (static_cast<unsigned>(controlType) > Duvix_COOLER_ON) return Duvix_ERR_BAD_CONTROL;
        const auto type = static_cast<Duvix_CONTROL_TYPE>(controlType);
        if (type == Duvix_TARGETTEMP || type == Duvix_COOLER_ON)
            return SetCoolerControl(camera, type, value);
        return camera.SetControlValue(type, value, FlagValue(isAuto) == Duvix_TRUE);
    });
}

int DuvixSetROIFormat(int index, int width, int height, int bin, int imgType) {
    return WithCamera(index, [&](CCameraBase& camera) {
        if (static_cast<unsigned>(imgType) > IMG_Y8) return Duvix_ERR_IMAGE_TYPE;
        // A bin below 1 would divide by zero when the start position is read back.
        if (width <= 0 || height <= 0 || bin < 1) return Duvix_ERR_ROI_SIZE;
        const std::int64_t frameSize = std::int64_t{width} * height * BytesPerPixel(imgType);
        if (frameSize > INT32_MAX) return Duvix_ERR_ROI_SIZE;
        const bool rawBefore = camera.m_rawOutput;
        camera.m_rawOutput = imgType == IMG_RAW8 || imgType == IMG_RAW16;
        if (!camera.SetResolution(width, height, bin, OutputTypeOf(imgType))) {
            // A refused format leaves the output as it was: a luminance stream stays one.
            camera.m_rawOutput = rawBefore;
            return Duvix_ERR_ROI_SIZE;
        }
        Table().SetFrameSize(index, static_cast<std::uint32_t>(frameSize));
        return Duvix_OK;
    });
}

int DuvixGetROIFormat(int index, int* width, int* height, int* bin, int* imgType) {
    return WithCamera(index, [&](CCameraBase& camera) {
        *width = camera.m_width;
        *height = camera.m_height;
        *bin = camera.m_bin;
        switch (camera.m_imageType) {
            case IMAGE_8BIT:
                *imgType = camera.m_rawOutput ? IMG_RAW8 : IMG_Y8;
                break;
            case IMAGE_RGB24:
                *imgType = IMG_RGB24;
                break;
            case IMAGE_16BIT:
                *imgType = IMG_RAW16;
                break;
            default:
                *imgType = IMG_Y8;
                break;
        }
        return Duvix_OK;
    });
}

int DuvixSetStartPos(int index, int x, int y) {
    return WithCamera(index, [&](CCameraBase& camera) {
        const int bin = camera.m_bin;
        return camera.SetStartPos(ClampedProduct(x, bin), ClampedProduct(y, bin))
                   ? Duvix_OK
                   : Duvix_ERR_START_POS;
    });
}

int DuvixGetStartPos(int index, int* x, int* y) {
    return WithCamera(index, [&](CCameraBase& camera) {
        const int bin = std::max(1, camera.m_bin.load());
        *x = camera.m_startX / bin;
        *y = camera.m_startY / bin;
        return Duvix_OK;
    });
}

int DuvixGetDroppedFrames(int index, int* count) {
    return WithCamera(index, [&](CCameraBase& camera) {
        *count = camera.m_droppedFrames;
        return Duvix_OK;
    });
}

int DuvixEnableDarkSubtract(int index, char* bmpPath, Duvix_BOOL* inOut) {
    return WithCamera(index, [&](CCameraBase& camera) {
        if (FlagValue(*inOut) == Duvix_FALSE) {
            *inOut = camera.m_darkSubtract ? Duvix_TRUE : Duvix_FALSE;
            return Duvix_OK;
        }
        // A path the camera cannot keep whole is not opened at all: cut, it could name
        // another file.
        char path[sizeof camera.m_darkBmpPath] = {};
        if (bmpPath == nullptr || strnlen(bmpPath, sizeof path) >= sizeof path)
            return Duvix_ERR_FILE_OPEN;
        std::memcpy(path, bmpPath, strnlen(bmpPath, sizeof path));
        switch (camera.LoadBMPFromFile(path)) {
            case 1:
                return Duvix_OK;
            case 6:
                return Duvix_ERR_FILE_OPEN;
            default:
                return Duvix_ERR_FILE_FORMAT;
        }
    });
}

int DuvixDisableDarkSubtract(int index) {
    return WithCamera(index, [&](CCameraBase& camera) {
        camera.UsingDark(false);
        return Duvix_OK;
    });
}

int DuvixStartVideoCapture(int index) {
    return WithCamera(index, [&](CCameraBase& camera) {
        if (camera.m_snapMode && camera.m_expStatus == 1) return Duvix_ERR_EXPOSURE_RUNNING;
        return camera.StartCapture(false) ? Duvix_OK : Duvix_ERR_NOT_OPEN;
    });
}

int DuvixStopVideoCapture(int index) {
    return WithCamera(index, [&](CCameraBase& camera) {
        camera.m_frameRing->LetReaderGo();
        return camera.StopCapture() ? Duvix_OK : Duvix_ERR_NOT_OPEN;
    });
}

int DuvixGetVideoData(int index, unsigned char* buffer, std::int32_t bufferSize, int waitMs) {
    return WithCameraFrame(index, [&](CCameraBase& camera, std::uint32_t frameSize) {
        if (!BufferHoldsFrame(camera, frameSize, buffer, bufferSize)) return Duvix_ERR_BUFFER_SMALL;
        // -1 becomes the wait without limit.
        const auto wait = static_cast<std::uint32_t>(waitMs);
        return camera.GetImage(buffer, static_cast<int>(frameSize), wait) ? Duvix_OK
                                                                          : Duvix_ERR_NO_FRAME;
    });
}

int DuvixStartExposure(int index) {
    return WithCamera(index, [&](CCameraBase& camera) {
        if (camera.m_isCapturing) return Duvix_ERR_CAPTURE_RUNNING;
        return camera.StartExposure() ? Duvix_OK : Duvix_ERR_NOT_OPEN;
    });
}

int DuvixStopExposure(int index) {
    return WithCamera(index, [&](CCameraBase& camera) {
        camera.StopExposure();
        return Duvix_OK;
    });
}

int DuvixGetExpStatus(int index, int* status) {
    return WithCamera(index, [&](CCameraBase& camera) {
        const int current = camera.m_expStatus;
        if (current >= 0 && current <= 3) *status = current;
        return Duvix_OK;
    });
}

int DuvixGetDataAfterExp(int index, unsigned char* buffer, std::int32_t bufferSize) {
    return WithCameraFrame(index, [&](CCameraBase& camera, std::uint32_t frameSize) {
        if (!BufferHoldsFrame(camera, frameSize, buffer, bufferSize)) return Duvix_ERR_BUFFER_SMALL;
        const int size = static_cast<int>(frameSize);
        // While the exposure works, wait for its frame in slices, so that an exposure that
        // ends without one (status 3), a capture that was stopped (a video capture leaves the
        // status at 1) or a camera that is closed ends the wait. Idle or failed: what is
        // there, at once. Succeeded: its frame may be a moment behind the status, so one more
        // slice.
        while (camera.m_expStatus == 1 && camera.m_isCapturing && !camera.m_frameRing->IsClosed() &&
               !camera.m_frameRing->IsSourceGone())
            if (camera.GetImage(buffer, size, kExposureWaitSliceMs)) return Duvix_OK;
        const std::uint32_t wait = camera.m_expStatus == 2 ? kExposureWaitSliceMs : 0;
        return camera.GetImage(buffer, size, wait) ? Duvix_OK : Duvix_ERR_NO_FRAME;
    });
}

int DuvixPulseGuideOn(int index, int direction) {
    return WithCamera(index, [&](CCameraBase& camera) {
        if (IsGuideDirection(direction)) camera.pulseGuideOn(static_cast<GuideD>(direction));
        return Duvix_OK;
    });
}

int DuvixPulseGuideOff(int index, int direction) {
    return WithCamera(index, [&](CCameraBase& camera) {
        if (IsGuideDirection(direction)) camera.pulseGuideOff(static_cast<GuideD>(direction));
        return Duvix_OK;
    });
}

int DuvixGetID(int index, _Duvix_ID* id) {
    return WithCamera(index, [&](CCameraBase& camera) {
        return camera.ReadIDFromSPI(id) ? Duvix_OK : Duvix_ERR_FAILED;
    });
}

int DuvixSetID(int index, _Duvix_ID id) {
    return WithCamera(index, [&](CCameraBase& camera) {
        return camera.WriteIDToSPI(id) ? Duvix_OK : Duvix_ERR_FAILED;
    });
}

}  // extern "C"
