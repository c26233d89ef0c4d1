#pragma once
// A stand-in for the camera library in the sensor's tests: it exports the library's functions
// (the ten the sensor calls), answers them from a scripted set of cameras and records every
// call but the frame reads, which it counts. Frame reads go to a handler the test sets; the
// default one delivers a grey frame about every millisecond while the camera streams.
#include <ocellan/Ocellan.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fake_camera {

struct Camera {
    std::string name;            // the property record's model name
    bool propertyFails = false;  // DuvixGetCameraProperty answers Duvix_ERR_FAILED
    int openResult = Duvix_OK;   // what DuvixOpenCamera answers
};

struct Call {
    std::string function;     // without the "Duvix" prefix: "SetControlValue", "OpenCamera"
    std::vector<int> values;  // the arguments after the camera index, in order
    int index = -1;           // the camera index, -1 for the enumeration
    bool operator==(const Call&) const = default;
};

// Called for every frame read, outside the library's lock; answers the read's result.
using ReadHandler =
    std::function<int(int index, unsigned char* buffer, std::int32_t size, int waitMs)>;

class Library {
  public:
    static Library& Get();

    // Forgets every call, control value, open state and handler, and installs the cameras.
    void Reset(std::vector<Camera> cameras);
    void SetReadHandler(ReadHandler handler);

    std::vector<Call> Calls() const;
    // Calls of one function, in order.
    std::vector<Call> Calls(const std::string& function) const;
    int Reads(int index) const;
    bool IsOpen(int index) const;
    bool IsStreaming(int index) const;
    // The value a control was last set to; `fallback` when it never was.
    std::int32_t Control(int index, int controlType, std::int32_t fallback = -1) const;
    void SetControl(int index, int controlType, std::int32_t value);
    // What DuvixOpenCamera answers for an installed camera from now on.
    void SetOpenResult(int index, int result);

    // The default frame source: a grey frame (0x80) after a pause of about 1 ms, or a failure
    // when the camera does not stream.
    int DefaultRead(int index, unsigned char* buffer, std::int32_t size);

    // Behind the exported functions.
    struct State;
    State& state() { return *m_state; }

  private:
    Library();
    State* m_state;
};

// The library's opens and closes since call `from`, in order, each as its function's name and
// camera index: "CloseCamera0", "OpenCamera0".
std::vector<std::string> OpensAndClosesSince(std::size_t from);

// The two cameras the sensor looks for.
inline Camera MainCamera() {
    return {"Grelva Omk136MC-A"};
}
inline Camera SideCamera() {
    return {"Grelva Omk136MC-B"};
}

// Resets the library for a test and again when the test ends.
class ScopedCameras {
  public:
    explicit ScopedCameras(std::vector<Camera> cameras) {
        Library::Get().Reset(std::move(cameras));
    }
    ~ScopedCameras() { Library::Get().Reset({}); }
    ScopedCameras(const ScopedCameras&) = delete;
    ScopedCameras& operator=(const ScopedCameras&) = delete;
};

}  // namespace fake_camera
