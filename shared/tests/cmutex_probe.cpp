// Tries to take the named single-instance mutex in a process of its own.
// Exit code 0: taken (and released at exit); 1: refused; 2: bad arguments.
#include "CMutexT.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    CMutexT mutex;
    return mutex.Create(argv[1]) ? 0 : 1;
}
