#pragma once
// The names by which the sensor program and the relauncher find each other: the executable
// file names, each started by absolute path from the directory of the running program, and
// the single-instance mutex names, which never exclude each other.
namespace program_names {

inline constexpr const char* kSensorProgram = "Sorvane3";
inline constexpr const char* kRelauncherProgram = "Kestrup";

inline constexpr const char* kSensorMutex = "Sorvane";
inline constexpr const char* kRelauncherMutex = "Kestrup";

}  // namespace program_names
