#pragma once
// The single-instance step of both programs' start-up.
#include "CMutexT.h"

// Takes `mutexName` into `mutex`; true when this program may go on. Another instance holding
// it is the normal end of a second start and says nothing. Any other failure (a runtime
// directory open to others or of another user, an unfit lock file) is written on standard
// error as "<program>: ..." first: the program ends just the same, but a start that could
// not run, a restart after a camera fault among them, is not lost without a word.
bool TakeSingleInstance(CMutexT& mutex, const char* mutexName, const char* programName);
