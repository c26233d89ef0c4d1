/*
 * Takes the single-instance lock at start-up and writes any unexpected failure on standard error.
 */
#include "single_instance.h"

#include <cstdio>
#include <string>

bool TakeSingleInstance(CMutexT& mutex, const char* mutexName, const char* programName) {
    std::string why;
    if (mutex.Create(mutexName, why)) return true;
    // An empty reason means another holder has the lock, so nothing is printed.
    if (!why.empty())
        std::fprintf(stderr, "%s: not started: cannot take the single-instance lock \"%s\": %s\n",
                     programName, mutexName ? mutexName : "", why.c_str());
    return false;
}
