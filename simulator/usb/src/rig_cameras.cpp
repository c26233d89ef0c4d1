/*
 * Holds one process-wide rig camera factory behind a mutex. The getter returns a copy, so callers
 * invoke the factory outside the lock.
 */
#include "simulator/usb/rig_cameras.h"

#include <mutex>

namespace simulator::usb {

namespace {
std::mutex g_factoryMutex;
RigCameraFactory& Factory() {
    static RigCameraFactory* factory = new RigCameraFactory;  // outlives static destruction
    return *factory;
}
}  // namespace

void SetRigCameraFactory(RigCameraFactory factory) {
    std::lock_guard lock(g_factoryMutex);
    Factory() = std::move(factory);
}

RigCameraFactory GetRigCameraFactory() {
    std::lock_guard lock(g_factoryMutex);
    return Factory();
}

}  // namespace simulator::usb
