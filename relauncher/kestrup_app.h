#pragma once
// The relauncher Kestrup: restarts the sensor program after a camera fault (reset mode), or
// copies an update folder into the working directory and then starts it (update mode). It
// has no window; one instance runs at a time.
#include <functional>
#include <string>

#include "CMutexT.h"
#include "copy_folder_files.h"

inline constexpr int kResetWaitMs = 3000;
// After the reset wait, a sensor program that still holds its mutex is waited for, so that a
// slow exit does not make the new instance give up at once and leave no sensor running.
inline constexpr int kSensorExitPollMs = 100;
inline constexpr int kSensorExitWaitMs = 30000;

// What the relauncher does to the world; tests replace it.
struct KestrupActions {
    // Whether a sensor program holds its single-instance mutex now.
    std::function<bool()> sensorRunning;
    // Starts the sensor program (by absolute path, from this program's own directory, with
    // no arguments); false when it could not be started.
    std::function<bool()> startSensor;
    FileCopier copy;
};

KestrupActions SystemActions();

// The relauncher's hidden dialog: it has no window here, only the initialisation that does
// the whole work and ends the process.
class CKestrupDlg {
  public:
    CKestrupDlg(std::string commandLine, KestrupActions actions);

    // Runs the command line's mode, then ends the process with exit code 0 (returns only
    // where a test has hooked the exit).
    void OnInitDialog();

  private:
    void WaitForSensorToEnd();
    void StartSensor();

    std::string m_commandLine;
    KestrupActions m_actions;
};

class CKestrupApp {
  public:
    CKestrupApp() = default;
    virtual ~CKestrupApp() = default;
    CKestrupApp(const CKestrupApp&) = delete;
    CKestrupApp& operator=(const CKestrupApp&) = delete;

    // Takes the single-instance mutex "Kestrup" (a second relauncher ends at once with exit
    // code 0; one that cannot take it for another reason, the same after a line on standard
    // error saying why), then runs the dialog's work. Returns false when it returns at all.
    bool InitInstance(const std::string& commandLine, KestrupActions actions = SystemActions());

    CMutexT m_mutex;
};
