#pragma once
// The program's single-instance mutex: one named lock held by the running program.
//
// Create takes the lock under the program's name ("Sorvane" for the sensor program,
// "Kestrup" for the relauncher; the two never exclude each other). It fails when another
// process of the user, or another CMutexT in this one, already holds the name. The lock
// stays held until the destructor runs or the process ends, whichever comes first; programs
// the holder starts do not inherit it.
#include <memory>
#include <string>

namespace platform {
class InstanceLock;
}

class CMutexT {
  public:
    CMutexT();
    virtual ~CMutexT();
    CMutexT(const CMutexT&) = delete;
    CMutexT& operator=(const CMutexT&) = delete;

    // Releases what this object held first, then takes `name`.
    bool Create(const char* name);
    // The same; when it fails for any reason but another holder, `why` says what could not
    // be used and why, in words for the user. Empty otherwise.
    bool Create(const char* name, std::string& why);

    // Null while no mutex is held.
    std::unique_ptr<platform::InstanceLock> m_hMutex;
};
