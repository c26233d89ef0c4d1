/*
 * Implements the camera library's exported functions against scripted cameras. One process-wide
 * Library holds a State behind a mutex, and each exported function takes that lock, records its
 * call and answers from the installed cameras and the open, streaming and control maps. Tests
 * install cameras with Reset, steer answers through SetOpenResult, SetControl and a read handler,
 * and read the recorded calls back afterwards. Frame reads only count themselves under the lock,
 * then run the handler or DefaultRead with the lock released, so a read that blocks leaves the
 * lock free for other calls.
 */
#include "fake_camera_library.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace fake_camera {

// Everything the exported functions share. The methods here take mutex before touching it. The
// maps are keyed by camera index, and controls by the pair of index and control type.
struct Library::State {
    mutable std::mutex mutex;
    std::vector<Camera> cameras;
    std::vector<Call> calls;
    // Counted for any index a read names, whether or not a camera is installed there.
    std::map<int, int> reads;
    // A missing entry reads as false in IsOpen, and the same holds for streaming in IsStreaming.
    std::map<int, bool> open;
    std::map<int, bool> streaming;
    std::map<std::pair<int, int>, std::int32_t> controls;
    ReadHandler handler;

    // True only for the index of an installed camera: with two cameras, 0 and 1 pass, while -1 and
    // 2 fail.
    bool Valid(int index) const { return index >= 0 && index < static_cast<int>(cameras.size()); }
    // Appends in call order. Callers hold mutex, so calls from several threads are recorded whole
    // and never mixed.
    void Record(std::string function, int index, std::vector<int> values = {}) {
        calls.push_back(Call{std::move(function), std::move(values), index});
    }
};

// A function-local static, built on first use; every exported function reaches this same instance.
Library& Library::Get() {
    static Library library;
    return library;
}

// The State is allocated once here and kept for the life of the library.
Library::Library() : m_state(new State) {}

void Library::Reset(std::vector<Camera> cameras) {
    std::lock_guard lock(m_state->mutex);
    m_state->cameras = std::move(cameras);
    m_state->calls.clear();
    m_state->reads.clear();
    m_state->open.clear();
    m_state->streaming.clear();
    m_state->controls.clear();
    // With no handler, DuvixGetVideoData falls back to DefaultRead.
    m_state->handler = nullptr;
}

void Library::SetReadHandler(ReadHandler handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->handler = std::move(handler);
}

// Returns a copy taken under the lock, so a caller can walk it while capture threads keep
// recording.
std::vector<Call> Library::Calls() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->calls;
}

// Filters the copy from Calls(), so the lock is held only while that copy is made.
std::vector<Call> Library::Calls(const std::string& function) const {
    std::vector<Call> matching;
    for (const Call& call : Calls())
        if (call.function == function) matching.push_back(call);
    return matching;
}

// 0 for an index never read.
int Library::Reads(int index) const {
    std::lock_guard lock(m_state->mutex);
    auto found = m_state->reads.find(index);
    return found == m_state->reads.end() ? 0 : found->second;
}

bool Library::IsOpen(int index) const {
    std::lock_guard lock(m_state->mutex);
    auto found = m_state->open.find(index);
    return found != m_state->open.end() && found->second;
}

bool Library::IsStreaming(int index) const {
    std::lock_guard lock(m_state->mutex);
    auto found = m_state->streaming.find(index);
    return found != m_state->streaming.end() && found->second;
}

std::int32_t Library::Control(int index, int controlType, std::int32_t fallback) const {
    std::lock_guard lock(m_state->mutex);
    auto found = m_state->controls.find({index, controlType});
    return found == m_state->controls.end() ? fallback : found->second;
}

void Library::SetControl(int index, int controlType, std::int32_t value) {
    std::lock_guard lock(m_state->mutex);
    m_state->controls[{index, controlType}] = value;
}

// An index outside the installed cameras is ignored.
void Library::SetOpenResult(int index, int result) {
    std::lock_guard lock(m_state->mutex);
    if (m_state->Valid(index)) m_state->cameras[index].openResult = result;
}

// Must run without mutex held, because IsStreaming takes it; DuvixGetVideoData releases the lock
// before calling here.
int Library::DefaultRead(int index, unsigned char* buffer, std::int32_t size) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!IsStreaming(index)) return Duvix_ERR_NO_FRAME;
    std::memset(buffer, 0x80, static_cast<std::size_t>(size));
    return Duvix_OK;
}

// `from` indexes the full call list, for example Calls().size() taken before an action. With calls
// GetNumOfConnectedCameras, OpenCamera 0, SetROIFormat 0, CloseCamera 0 and from 1, the result is
// OpenCamera0, CloseCamera0.
std::vector<std::string> OpensAndClosesSince(std::size_t from) {
    std::vector<std::string> out;
    const std::vector<Call> calls = Library::Get().Calls();
    for (std::size_t k = from; k < calls.size(); ++k)
        if (calls[k].function == "OpenCamera" || calls[k].function == "CloseCamera")
            out.push_back(calls[k].function + std::to_string(calls[k].index));
    return out;
}

}  // namespace fake_camera

using fake_camera::Library;

extern "C" {

// Reports as many cameras as Reset installed.
int DuvixGetNumOfConnectedCameras(void) {
    auto& state = Library::Get().state();
    std::lock_guard lock(state.mutex);
    state.Record("GetNumOfConnectedCameras", -1);
    return static_cast<int>(state.cameras.size());
}

// propertyFails is checked before info is written. Otherwise info is zeroed first, so copying at
// most sizeof Name - 1 bytes leaves the name terminated and cuts a longer one. Every camera
// reports the same 1944 x 1224 maximum.
int DuvixGetCameraProperty(_Duvix_CAMERA_INFO* info, int index) {
    auto& state = Library::Get().state();
    std::lock_guard lock(state.mutex);
    state.Record("GetCameraProperty", index);
    if (!state.Valid(index)) return Duvix_ERR_NO_SUCH_ENTRY;
    if (state.cameras[index].propertyFails) return Duvix_ERR_FAILED;
    std::memset(info, 0, sizeof *info);
    std::strncpy(info->Name, state.cameras[index].name.c_str(), sizeof info->Name - 1);
    info->CameraIndex = index;
    info->MaxWidth = 1944;
    info->MaxHeight = 1224;
    return Duvix_OK;
}

// The index is checked before the scripted result, so an unknown index answers
// Duvix_ERR_NO_SUCH_CAMERA. A failing open leaves the open state as it was.
int DuvixOpenCamera(int index) {
    auto& state = Library::Get().state();
    std::lock_guard lock(state.mutex);
    state.Record("OpenCamera", index);
    if (!state.Valid(index)) return Duvix_ERR_NO_SUCH_CAMERA;
    if (state.cameras[index].openResult != Duvix_OK) return state.cameras[index].openResult;
    state.open[index] = true;
    return Duvix_OK;
}

// Closing also stops streaming, so DefaultRead answers Duvix_ERR_NO_FRAME until a new
// StartVideoCapture.
int DuvixCloseCamera(int index) {
    auto& state = Library::Get().state();
    std::lock_guard lock(state.mutex);
    state.Record("CloseCamera", index);
    if (!state.Valid(index)) return Duvix_ERR_NO_SUCH_CAMERA;
    state.open[index] = false;
    state.streaming[index] = false;
    return Duvix_OK;
}

// Succeeds only on an opened camera. The arguments are recorded as width, height, bin, image type.
int DuvixSetROIFormat(int index, int width, int height, int bin, int imgType) {
    auto& state = Library::Get().state();
    std::lock_guard lock(state.mutex);
    state.Record("SetROIFormat", index, {width, height, bin, imgType});
    return state.Valid(index) && state.open[index] ? Duvix_OK : Duvix_ERR_NO_SUCH_CAMERA;
}

// Works on a camera that is not open, too. The stored value is what Control and
// DuvixGetControlValue answer afterwards.
int DuvixSetControlValue(int index, int controlType, int32_t value, Duvix_BOOL isAuto) {
    auto& state = Library::Get().state();
    std::lock_guard lock(state.mutex);
    state.Record("SetControlValue", index, {controlType, value, static_cast<int>(isAuto)});
    if (!state.Valid(index)) return Duvix_ERR_NO_SUCH_CAMERA;
    state.controls[{index, controlType}] = value;
    return Duvix_OK;
}

// A control never set answers Duvix_ERR_BAD_CONTROL rather than a default value, and isAuto is
// always false.
int DuvixGetControlValue(int index, int controlType, int32_t* value, Duvix_BOOL* isAuto) {
    auto& state = Library::Get().state();
    std::lock_guard lock(state.mutex);
    // Not recorded: the capture loop reads the exposure before every frame.
    if (!state.Valid(index)) return Duvix_ERR_NO_SUCH_CAMERA;
    auto found = state.controls.find({index, controlType});
    if (found == state.controls.end()) return Duvix_ERR_BAD_CONTROL;
    *value = found->second;
    *isAuto = Duvix_FALSE;
    return Duvix_OK;
}

// Only the index is checked; the position is recorded and kept nowhere else.
int DuvixSetStartPos(int index, int x, int y) {
    auto& state = Library::Get().state();
    std::lock_guard lock(state.mutex);
    state.Record("SetStartPos", index, {x, y});
    return state.Valid(index) ? Duvix_OK : Duvix_ERR_NO_SUCH_CAMERA;
}

// Streaming starts only on an open camera; otherwise the call answers Duvix_ERR_NOT_OPEN and
// nothing changes.
int DuvixStartVideoCapture(int index) {
    auto& state = Library::Get().state();
    std::lock_guard lock(state.mutex);
    state.Record("StartVideoCapture", index);
    if (!state.Valid(index) || !state.open[index]) return Duvix_ERR_NOT_OPEN;
    state.streaming[index] = true;
    return Duvix_OK;
}

// The handler is copied under the lock, so a test that replaces it meanwhile does not pull it out
// from under this read.
int DuvixGetVideoData(int index, unsigned char* buffer, int32_t bufferSize, int waitMs) {
    fake_camera::ReadHandler handler;
    {
        auto& state = Library::Get().state();
        std::lock_guard lock(state.mutex);
        ++state.reads[index];
        handler = state.handler;
    }
    // waitMs reaches only a test's handler; DefaultRead takes no wait.
    if (handler) return handler(index, buffer, bufferSize, waitMs);
    return Library::Get().DefaultRead(index, buffer, bufferSize);
}

}  // extern "C"
