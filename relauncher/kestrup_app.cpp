/*
 * Binds the relauncher's actions to the system and runs one of its modes. InitInstance takes the
 * single-instance mutex and then hands the line to the dialog. The dialog parses the line and
 * either waits for the sensor to end and restarts it, or copies the update folder and starts the
 * sensor. Both paths end the process through Exit.
 */
#include "kestrup_app.h"

#include <cstdio>
#include <utility>

#include "command_line.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "program_names.h"
#include "single_instance.h"
#include "update_folder.h"

namespace dl = platform::debug_log;

KestrupActions SystemActions() {
    KestrupActions actions;
    actions.sensorRunning = [] {
        CMutexT probe;
        // Any failure of Create counts as the sensor running, not only the mutex being held
        // elsewhere.
        return !probe.Create(program_names::kSensorMutex);  // released again at once
    };
    actions.startSensor = [] {
        std::error_code error;
        auto directory = platform::process::ExecutableDirectory(error);
        std::filesystem::path program =
            directory ? *directory / program_names::kSensorProgram : std::filesystem::path();
        if (directory && platform::process::Start(program, {}, error)) return true;
        dl::Printf("-> Kestrup - cannot start %s (%s) <-\n", program.c_str(),
                   error.message().c_str());
        return false;
    };
    actions.copy = CopyReplacing;
    return actions;
}

CKestrupDlg::CKestrupDlg(std::string commandLine, KestrupActions actions)
    : m_commandLine(std::move(commandLine)), m_actions(std::move(actions)) {}

void CKestrupDlg::OnInitDialog() {
    dl::Printf("-> %s <-\n", m_commandLine.c_str());
    KestrupCommand command = ParseCommandLine(m_commandLine);
    if (command.resetForCameraError) {
        // The fixed 3 s pass before polling starts, so even a sensor that is already gone costs
        // that wait.
        platform::clock::Sleep(kResetWaitMs);
        WaitForSensorToEnd();
        StartSensor();
    } else if (!command.updateFolder.empty()) {
        if (std::optional<std::string> refusal = UpdateFolderRefusal(command.updateFolder)) {
            std::fprintf(stderr, "%s: update folder \"%s\" not used, nothing copied: %s\n",
                         program_names::kRelauncherProgram, command.updateFolder.c_str(),
                         refusal->c_str());
        } else {
            CopyFolderFiles(platform::fs::JoinPath({".", command.updateFolder}), m_actions.copy);
        }
        // Runs after a refused folder, a partial copy or a full copy alike. With neither the
        // marker nor a folder, nothing is started.
        StartSensor();  // as after a copy that failed
    }
    platform::process::Exit(0);
}

void CKestrupDlg::WaitForSensorToEnd() {
    // Polls every 100 ms. If the sensor still runs once 30000 ms have been counted, the wait gives
    // up, so reset mode waits about 33 s at most before starting.
    for (int waited = 0; m_actions.sensorRunning(); waited += kSensorExitPollMs) {
        if (waited >= kSensorExitWaitMs) {
            dl::Printf("-> Kestrup - %s still runs after %d ms, starting %s anyway <-\n",
                       program_names::kSensorProgram, kSensorExitWaitMs,
                       program_names::kSensorProgram);
            return;
        }
        platform::clock::Sleep(kSensorExitPollMs);
    }
}

void CKestrupDlg::StartSensor() {
    m_actions.startSensor();
}

bool CKestrupApp::InitInstance(const std::string& commandLine, KestrupActions actions) {
    if (!TakeSingleInstance(m_mutex, program_names::kRelauncherMutex,
                            program_names::kRelauncherProgram)) {
        platform::process::Exit(0);
        // Exit does not return unless a test has hooked it.
        return false;  // only where a test has hooked the exit
    }
    CKestrupDlg dialog(commandLine, std::move(actions));
    dialog.OnInitDialog();
    // Also false after a normal run, which has already ended the process.
    return false;
}
