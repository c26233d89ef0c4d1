#include "app/sorvane_app.h"

#include <utility>

#include "platform/close_signals.h"
#include "platform/process.h"
#include "platform/ui/qt_toolkit.h"
#include "program_names.h"
#include "single_instance.h"

CSorvaneApp::CSorvaneApp(MainDialogFactory makeDialog) : m_makeDialog(std::move(makeDialog)) {}

CSorvaneApp::~CSorvaneApp() = default;

bool CSorvaneApp::InitInstance(int& argc, char** argv) {
    if (!TakeSingleInstance(m_mutex, program_names::kSensorMutex, program_names::kSensorProgram)) {
        platform::process::Exit(0);
        return false;  // only where a test has hooked the exit
    }
    // The toolkit keeps numbers in the "C" form whatever the environment's locale.
    platform::ui::QtToolkit toolkit(argc, argv);
    {
        // The dialog's widgets must go before the toolkit does.
        std::unique_ptr<ISorvaneMainDialog> dialog = m_makeDialog(toolkit);
        if (dialog) {
            // A logout, a shutdown, `kill` or Ctrl-C closes the window as its close box does,
            // so that what the operator set is saved; the signals' thread ends before the
            // dialog goes.
            platform::ScopedCloseSignals signals([&dialog](int) { return dialog->RequestClose(); });
            dialog->DoModal();
        }
    }
    return false;
}
