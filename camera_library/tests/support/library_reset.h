#pragma once
// A clean library for a test: every camera of the interface closed, the simulated bus empty
// and back in its default clock mode, and an enumeration that finds nothing.
#include "interface/CameraTable.h"
#include "ocellan/Ocellan.h"
#include "simulator/usb/bus.h"

inline void ResetLibraryAndBus() {
    for (int i = 0; i < CameraTable::Instance().Count(); ++i) DuvixCloseCamera(i);
    simulator::usb::Bus::Instance().Clear();
    simulator::usb::Bus::Instance().SetClockMode(simulator::usb::Bus::DefaultMode());
    DuvixGetNumOfConnectedCameras();
}
