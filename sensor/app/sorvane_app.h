#pragma once
// The sensor program's application: one instance per user, whose whole working life is one
// modal run of the main dialog.
#include "CMutexT.h"
#include "app/main_dialog.h"

class CSorvaneApp {
  public:
    explicit CSorvaneApp(MainDialogFactory makeDialog);
    virtual ~CSorvaneApp();
    CSorvaneApp(const CSorvaneApp&) = delete;
    CSorvaneApp& operator=(const CSorvaneApp&) = delete;

    // Takes the single-instance mutex "Sorvane"; when another sensor program holds it, the
    // process ends at once with exit code 0, before any window or toolkit exists (and when
    // the mutex cannot be taken for another reason, the same after a line on standard error
    // saying why). Otherwise
    // brings the toolkit up, runs the main dialog modally and takes both down again. While
    // the dialog runs, SIGTERM, SIGINT and SIGHUP close it as its close box does (a second
    // one ends the process at once).
    // Returns false (there is no message loop of its own to enter afterwards); the mutex is
    // held until this object goes.
    bool InitInstance(int& argc, char** argv);

    CMutexT m_mutex;

  private:
    MainDialogFactory m_makeDialog;
};
