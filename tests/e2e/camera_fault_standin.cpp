// Stands in for the sensor program at a camera fault, until the camera object can raise a
// real one: holds the sensor's mutex as the running sensor does, starts the relauncher as
// the fault path does (by absolute path from its own directory, with the argument
// "|APP_RESET_FOR_CAMERA_ERROR"), and ends with exit code 0.
//
//   camera_fault_standin [linger-ms]    holds the mutex that long after the start, as a
//                                       sensor that is slow to end
#include <chrono>
#include <string>
#include <thread>

#include "CMutexT.h"
#include "platform/process.h"
#include "program_names.h"

int main(int argc, char** argv) {
    CMutexT mutex;
    if (!mutex.Create(program_names::kSensorMutex)) return 2;
    std::error_code error;
    auto directory = platform::process::ExecutableDirectory(error);
    if (!directory) return 3;
    if (!platform::process::Start(*directory / program_names::kRelauncherProgram,
                                  {"|APP_RESET_FOR_CAMERA_ERROR"}, error))
        return 4;
    if (argc > 1) std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[1])));
    platform::process::Exit(0);
}
