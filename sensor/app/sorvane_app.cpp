#include "app/sorvane_app.h"

#include <QApplication>
#include <clocale>
#include <utility>

#include "platform/process.h"
#include "program_names.h"
#include "single_instance.h"

CSorvaneApp::CSorvaneApp(MainDialogFactory makeDialog) : m_makeDialog(std::move(makeDialog)) {}

CSorvaneApp::~CSorvaneApp() = default;

bool CSorvaneApp::InitInstance(int& argc, char** argv) {
    if (!TakeSingleInstance(m_mutex, program_names::kSensorMutex, program_names::kSensorProgram)) {
        platform::process::Exit(0);
        return false;  // only where a test has hooked the exit
    }
    QApplication application(argc, argv);
    // The toolkit takes the whole locale from the environment; numbers in debug lines, logs
    // and settings must keep the "C" form ("1.500000", never "1,500000").
    std::setlocale(LC_NUMERIC, "C");
    {
        // The dialog's widgets must go before the toolkit does.
        std::unique_ptr<ISorvaneMainDialog> dialog = m_makeDialog();
        if (dialog) dialog->DoModal();
    }
    return false;
}
