#include "CMutexT.h"

#include <system_error>

#include "platform/instance_lock.h"

CMutexT::CMutexT() = default;

CMutexT::~CMutexT() {
    m_hMutex.reset();
}

bool CMutexT::Create(const char* name) {
    m_hMutex.reset();
    if (name == nullptr) return false;
    std::error_code error;
    std::optional<platform::InstanceLock> lock = platform::InstanceLock::Acquire(name, error);
    if (!lock) return false;
    m_hMutex = std::make_unique<platform::InstanceLock>(std::move(*lock));
    return true;
}
