/*
 * Keeps the enumerated product ids and each index's camera object and frame size behind one lock,
 * and makes camera objects through the factory. The enumeration queries check an index against the
 * current count, while the slot members check it only against kSlots. An object left in a slot
 * beyond a shorter later enumeration can therefore still be read, taken or removed.
 */
#include "interface/CameraTable.h"

#include <algorithm>
#include <utility>

#include "interface/CameraFactory.h"

CameraTable& CameraTable::Instance() {
    // Never destroyed: hosts may leave cameras open into process exit.
    static CameraTable* table = new CameraTable;
    return *table;
}

void CameraTable::SetEnumeration(const std::vector<std::uint16_t>& productIds) {
    std::lock_guard lock(m_lock);
    // At most kSlots ids are kept: an enumeration of 130 cameras gives a count of 128 and drops
    // the last two.
    m_count = static_cast<int>(std::min<std::size_t>(productIds.size(), kSlots));
    // Cleared first, so ids from a longer earlier enumeration do not linger past the new count.
    std::fill(std::begin(m_productIds), std::end(m_productIds), 0);
    std::copy_n(productIds.begin(), m_count, m_productIds);
}

int CameraTable::Count() const {
    std::lock_guard lock(m_lock);
    return m_count;
}

bool CameraTable::IndexValid(int index) const {
    std::lock_guard lock(m_lock);
    return index >= 0 && index < m_count;
}

std::uint16_t CameraTable::ProductId(int index) const {
    std::lock_guard lock(m_lock);
    return index >= 0 && index < m_count ? m_productIds[index] : 0;
}

int CameraTable::OpenOrdinal(int index) const {
    std::lock_guard lock(m_lock);
    if (index < 0 || index >= m_count) return 1;
    int ordinal = 1;
    // Counts earlier cameras of the same group: for ids X, Y, X the third camera gets 2 and the
    // second gets 1.
    for (int i = 0; i < index; ++i)
        if (SameModelGroup(m_productIds[i], m_productIds[index])) ++ordinal;
    return ordinal;
}

std::shared_ptr<CCameraBase> CameraTable::Camera(int index) const {
    std::lock_guard lock(m_lock);
    if (index < 0 || index >= kSlots) return nullptr;
    return m_cameras[index];
}

std::shared_ptr<CCameraBase> CameraTable::Camera(int index, std::uint32_t& frameSize) const {
    std::lock_guard lock(m_lock);
    // Zeroed first, so an index beyond kSlots reports no frame size as well as no object.
    frameSize = 0;
    if (index < 0 || index >= kSlots) return nullptr;
    frameSize = m_frameSizes[index];
    return m_cameras[index];
}

std::shared_ptr<CCameraBase> CameraTable::Install(int index, std::shared_ptr<CCameraBase> camera) {
    std::lock_guard lock(m_lock);
    if (index < 0 || index >= kSlots) return nullptr;
    // The first installer wins; a caller compares the returned object with its own to learn
    // whether its object went in.
    if (m_cameras[index] == nullptr) m_cameras[index] = std::move(camera);
    return m_cameras[index];
}

std::shared_ptr<CCameraBase> CameraTable::Take(int index) {
    std::lock_guard lock(m_lock);
    if (index < 0 || index >= kSlots) return nullptr;
    m_frameSizes[index] = 0;
    return std::exchange(m_cameras[index], nullptr);
}

void CameraTable::Remove(int index, const std::shared_ptr<CCameraBase>& camera) {
    std::lock_guard lock(m_lock);
    // Compared with the caller's object, so an object that another thread installed afterwards is
    // left in place.
    if (index < 0 || index >= kSlots || m_cameras[index] != camera) return;
    m_cameras[index] = nullptr;
    m_frameSizes[index] = 0;
}

std::uint32_t CameraTable::FrameSize(int index) const {
    std::lock_guard lock(m_lock);
    return index >= 0 && index < kSlots ? m_frameSizes[index] : 0;
}

void CameraTable::SetFrameSize(int index, std::uint32_t bytes) {
    std::lock_guard lock(m_lock);
    if (index >= 0 && index < kSlots) m_frameSizes[index] = bytes;
}

bool CameraTable::TemporaryOpen() const {
    std::lock_guard lock(m_lock);
    return m_temporaryOpen;
}

void CameraTable::SetTemporaryOpen(bool on) {
    std::lock_guard lock(m_lock);
    m_temporaryOpen = on;
}

std::shared_ptr<CCameraBase> CreateCameraByProductId(int index, bool forOpen) {
    CameraTable& table = CameraTable::Instance();
    // Cleared before any early return, so a failed make leaves the flag off.
    table.SetTemporaryOpen(false);
    if (!table.IndexValid(index)) return nullptr;
    const std::uint16_t productId = table.ProductId(index);
    MadeCamera made = MakeCameraForProductId(productId);
    if (made.camera == nullptr) return nullptr;
    made.camera->m_frameRing->SetConsumerTag(productId);
    // Only a property query of an A/B-variant model turns the flag on; a make for an open always
    // leaves it off.
    table.SetTemporaryOpen(made.abVariant && !forOpen);
    return std::shared_ptr<CCameraBase>(std::move(made.camera));
}
