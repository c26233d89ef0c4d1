/*
 * Treats one environment variable as a switch: any non-empty value other than "0" makes
 * RealtimeSwitchedOff true.
 */
#include "platform/realtime.h"

#include <cstdlib>
#include <cstring>

namespace platform {

bool RealtimeSwitchedOff() {
    const char* value = std::getenv("SORVANE_NO_REALTIME");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace platform
