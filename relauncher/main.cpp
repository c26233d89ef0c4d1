// The relauncher Kestrup.
#include "kestrup_app.h"
#include "platform/process.h"

// The return is reached only if a hooked Exit returns.
int main() {
    CKestrupApp theApp;
    theApp.InitInstance(platform::process::CommandLine());
    return 0;
}
