/*
 * Reads the controller's firmware version and, when it is below minVersion, writes the library's
 * image with UpdateFW, cycles the USB port and opens the camera again by the open ordinal it had.
 * Every use of the USB device object in this file happens under m_usbLock. The reopen helper
 * closes and drops the old device object, pauses, builds a new one from the driver guid and asks
 * the family to open the ordinal again.
 */
#include "models/family/ControllerProgram.h"

#include <mutex>
#include <new>
#include <vector>

#include "platform/clock.h"
#include "platform/debug_log.h"

namespace family {

namespace {

constexpr int kReopenAttempts = 2;
constexpr std::uint32_t kReopenPauseMs = 1000;

bool ReopenAfterPortCycle(CCameraBase& camera, CFamilyOperations& family) {
    // The ordinal is read once, before any attempt, so every attempt opens the same camera.
    const int ordinal = camera.m_openOrdinal;
    for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
        {
            std::lock_guard lock(camera.m_usbLock);
            // Close is called only on a device that exists and is marked open; m_isOpen is cleared
            // either way.
            if (camera.m_usbDevice != nullptr && camera.m_isOpen) camera.m_usbDevice->Close();
            camera.m_isOpen = false;
            camera.m_usbDevice.reset();
        }
        // The pause runs outside the lock, so nothing else waiting on m_usbLock is held for the
        // second.
        platform::clock::Sleep(kReopenPauseMs);
        {
            std::lock_guard lock(camera.m_usbLock);
            // With nothrow, a failed allocation leaves m_usbDevice null instead of throwing.
            camera.m_usbDevice.reset(new (std::nothrow) platform::usb::Device(camera.m_driverGuid));
        }
        if (family.OpenCamera(ordinal)) return true;
    }
    return false;
}

}  // namespace

bool EnsureControllerProgram(CCameraBase& camera, CFamilyOperations& family,
                             firmware::Fx2Image image, unsigned char minVersion) {
    // Zeroed first, so a read that leaves the value untouched counts as version 0 and leads to a
    // load.
    camera.m_firmwareVersion = 0;
    camera.GetFirmwareVer(&camera.m_firmwareVersion);
    if (camera.m_firmwareVersion >= minVersion) return true;
    const std::vector<unsigned char> program = firmware::Fx2Program(image);
    bool mayLoad = false;
    {
        std::lock_guard lock(camera.m_usbLock);
        mayLoad = firmware::MayLoadInto(program, camera.m_usbDevice.get());
    }
    if (!mayLoad) {
        // Nothing is written into real hardware that the library has no program for, and its
        // port is left alone.
        platform::debug_log::Printf(
            "-> %s: controller program version %d, no program to load into it (the firmware "
            "folder holds none) <-\n",
            camera.m_modelName.load(), camera.m_firmwareVersion);
        // The camera stays open on whatever program it already runs.
        return true;
    }
    // Whether the EEPROM verified does not decide the open: the version after the reopen says
    // what runs.
    camera.UpdateFW(program.data(), static_cast<int>(program.size()));
    {
        std::lock_guard lock(camera.m_usbLock);
        // After the cycle the camera comes back as a new device, so the old object must be
        // replaced.
        if (camera.m_usbDevice != nullptr) camera.m_usbDevice->CyclePort();
    }
    if (!ReopenAfterPortCycle(camera, family)) return false;
    camera.m_firmwareVersion = 0;
    camera.GetFirmwareVer(&camera.m_firmwareVersion);
    // A version still too low after a successful reopen is only logged; the open still succeeds.
    if (camera.m_firmwareVersion < minVersion)
        platform::debug_log::Printf(
            "-> %s: controller program version %d after the load, below %d <-\n",
            camera.m_modelName.load(), camera.m_firmwareVersion, minVersion);
    return true;
}

}  // namespace family
