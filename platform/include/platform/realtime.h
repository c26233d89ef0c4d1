#pragma once
// The one switch for everything that makes the host run the programs harder than a normal
// program: real-time thread priority and holding the processors out of deep idle states.
//
// SORVANE_NO_REALTIME set to anything but "" or "0" switches both off. Tests and the demo
// set it: a shared machine must not have its processors held awake or its scheduler
// preempted by a test run. The environment is read on every call.
namespace platform {

bool RealtimeSwitchedOff();

}  // namespace platform
