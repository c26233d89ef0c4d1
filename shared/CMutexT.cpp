/*
 * Takes a named lock through platform::InstanceLock and keeps it in m_hMutex. m_hMutex is null
 * whenever no lock is held.
 */
#include "CMutexT.h"

#include <system_error>

#include "platform/instance_lock.h"

CMutexT::CMutexT() = default;

CMutexT::~CMutexT() {
    m_hMutex.reset();
}

bool CMutexT::Create(const char* name) {
    std::string why;
    return Create(name, why);
}

bool CMutexT::Create(const char* name, std::string& why) {
    // The old hold goes first. A failed Create then leaves nothing held, and taking the same name
    // again does not collide with itself.
    m_hMutex.reset();
    why.clear();
    if (name == nullptr) {
        why = "no mutex name";
        return false;
    }
    std::error_code error;
    std::optional<platform::InstanceLock> lock = platform::InstanceLock::Acquire(name, error, why);
    if (!lock) return false;
    m_hMutex = std::make_unique<platform::InstanceLock>(std::move(*lock));
    return true;
}
