#pragma once
// The interface's process-wide state: the camera count, the product id of each enumerated
// camera, the camera object and recorded frame size of each camera index, and the
// temporary-open flag of a property query.
//
// One lock guards this state only. It is never held across a model operation, USB work or a
// frame wait: callers take a camera object out under the lock and use it after. Camera
// objects are shared: a reader still inside a frame read keeps the object alive after its
// slot was emptied, and the object goes when the last user lets go.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/CCameraBase.h"

class CameraTable {
  public:
    // Only this many camera indices can hold objects; enumeration counts no further.
    static constexpr int kSlots = 128;

    static CameraTable& Instance();

    // Takes a new enumeration: the count and the product ids from index 0. Objects already in
    // their slots stay there.
    void SetEnumeration(const std::vector<std::uint16_t>& productIds);
    int Count() const;
    bool IndexValid(int index) const;
    std::uint16_t ProductId(int index) const;
    // 1 + the number of cameras below index whose product id is of the same model.
    int OpenOrdinal(int index) const;

    std::shared_ptr<CCameraBase> Camera(int index) const;
    // The object and its frame size read together, so a reader whose camera is being closed
    // sees the size the object was read with, never the 0 of the emptied slot.
    std::shared_ptr<CCameraBase> Camera(int index, std::uint32_t& frameSize) const;
    // Puts camera into an empty slot; when the slot holds one already, that one is kept and
    // returned instead.
    std::shared_ptr<CCameraBase> Install(int index, std::shared_ptr<CCameraBase> camera);
    // Empties the slot and forgets its frame size; the object it held, if any.
    std::shared_ptr<CCameraBase> Take(int index);
    // Empties the slot only if it still holds camera.
    void Remove(int index, const std::shared_ptr<CCameraBase>& camera);

    // Output frame size in bytes, 0 until a region format is set after the open.
    std::uint32_t FrameSize(int index) const;
    void SetFrameSize(int index, std::uint32_t bytes);

    bool TemporaryOpen() const;
    void SetTemporaryOpen(bool on);

  private:
    CameraTable() = default;

    mutable std::mutex m_lock;
    int m_count = 0;
    std::uint16_t m_productIds[kSlots] = {};
    std::shared_ptr<CCameraBase> m_cameras[kSlots];
    std::uint32_t m_frameSizes[kSlots] = {};
    bool m_temporaryOpen = false;
};

// The factory: makes the camera object of an enumerated camera from its product id. For an
// A/B-variant model made for a property query (forOpen false) it sets the temporary-open
// flag, which the query's open then sees; otherwise it clears it.
std::shared_ptr<CCameraBase> CreateCameraByProductId(int index, bool forOpen);

// Walks the driver groups in order and lists the product ids of the attached cameras.
std::vector<std::uint16_t> EnumerateCameras();
