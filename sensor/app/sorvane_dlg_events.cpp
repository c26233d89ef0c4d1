// The main window's timers, the golf client's requests, the window lock's triggers and the
// two result callbacks the capture threads call.
#include <cstdio>

#include "app/pass_dlg.h"
#include "app/sorvane_dlg.h"
#include "app/sorvane_dlg_texts.h"
#include "client/client_transport.h"
#include "platform/c_number.h"
#include "platform/debug_log.h"

namespace ui = platform::ui;
namespace dl = platform::debug_log;
using namespace dlg102;
using platform::c_number::FormatDouble;
using platform::c_number::FormatInt;

namespace {

constexpr int kCameraCheckPeriodMs = 1000;

std::string FpsText(const CMainCamera& camera) {
    char text[48];
    std::snprintf(text, sizeof text, "%d (%s)", camera.m_frameRates.framesPerSecond.load(),
                  FormatDouble(camera.m_fpsForFrame2Frame.load(), 2).c_str());
    return text;
}

}  // namespace

void CSorvaneDlg::OnTimer(int id) {
    switch (id) {
        case SENSOR_REFRESH_TIMER:
            Refresh(1);
            Refresh(2);
            break;
        case SENSOR_LIGHT_CHECK1_TIMER:
            LightCheckStep(1);
            break;
        case SENSOR_LIGHT_CHECK2_TIMER:
            LightCheckStep(2);
            break;
        case SENSOR_CAMERA1_CHECK_TIMER:
            CameraCheck(1);
            break;
        case SENSOR_CAMERA2_CHECK_TIMER:
            CameraCheck(2);
            break;
        case SENSOR_GAIN_DISPLAY_TIMER:
            ShowAutoGain();
            break;
        case SENSOR_CAMERA_REOPEN_TIMER:
            RetryCameraStart();
            break;
        default:
            break;
    }
    Dialog::OnTimer(id);
}

void CSorvaneDlg::Refresh(int panel) {
    const PanelControls& p = Controls(panel);
    const CMainCamera& camera = Camera(panel);
    Invalidate(PanelRect(panel));
    SetText(p.fps, FpsText(camera));
    if (const char* state = BallStateText(camera.m_ballState)) SetText(p.ballStatus, state);
    SetText(p.status, FormatInt(camera.m_status));
    WatchForReadFault(panel);
}

void CSorvaneDlg::WatchForReadFault(int panel) {
    const bool faulted = Camera(panel).ReadFaulted();
    bool& seen = m_readFaultSeen[panel - 1];
    // Once per fault: arming the retry again at every refresh would never let it run.
    if (faulted && !seen) {
        SetText(Controls(panel).sensorInfo, kCameraFaultText[panel - 1]);
        SetTimer(SENSOR_CAMERA_REOPEN_TIMER, kCameraReopenPeriodMs);
    }
    seen = faulted;
}

void CSorvaneDlg::LightCheckStep(int panel) {
    const PanelControls& p = Controls(panel);
    KillTimer(p.lightCheckTimer);
    const LightCheckResult step = m_cameras.StepLightCheck(CameraOf(panel));
    switch (step.state) {
        case LightCheckState::Raised:
            SetText(p.brightness, FormatInt(step.gain));
            SetText(p.sensorInfo, kGainChangedText);
            break;
        case LightCheckState::Stepping:
            SetText(p.brightness, FormatInt(step.gain));
            SetTimer(p.lightCheckTimer, kLightCheckPeriodMs);
            SetText(p.sensorInfo, kGainChangingText);
            break;
        case LightCheckState::AtLimit:
            SetText(p.sensorInfo, kGainLimitText);
            break;
    }
}

void CSorvaneDlg::CameraCheck(int panel) {
    const PanelControls& p = Controls(panel);
    KillTimer(p.cameraCheckTimer);
    if (Camera(panel).Reopen(true)) {
        SetText(p.sensorInfo, "");
        ShowClientBlockProblem();
        return;
    }
    SetText(p.sensorInfo, kCameraMissingText[panel - 1]);
    PostToClient(panel == 1 ? SENSOR_CAMERA1_LOST : SENSOR_CAMERA2_LOST, 0);
}

void CSorvaneDlg::ShowClientBlockProblem() {
    if (const std::string problem = ClientSharedMemoryProblem(); !problem.empty())
        SetText(kPanel1.sensorInfo, problem);
}

void CSorvaneDlg::ShowAutoGain() {
    SetText(kPanel1.autoBrightness, FormatInt(m_mainCamera.GetGain()));
    SetText(kPanel2.autoBrightness, FormatInt(m_sideCamera.GetGain()));
}

void CSorvaneDlg::RetryCameraStart() {
    // The check-camera dialog runs its view on one of the pair: a stop now would close the
    // device under it.
    if (OpenChildDialog(ChildDialog::CheckCamera)) return;
    const std::optional<PairStart> started = m_cameras.Reopen(m_workDir.c_str());
    if (!started) return;
    if (started->mainOpened && started->sideOpened) {
        SetText(kPanel1.sensorInfo, "");
        SetText(kPanel2.sensorInfo, "");
        KillTimer(SENSOR_CAMERA_REOPEN_TIMER);
        ShowClientBlockProblem();
        return;
    }
    SetText(kPanel1.sensorInfo, kCameraMissingText[0]);
    SetText(kPanel2.sensorInfo, kCameraMissingText[1]);
    ShowClientBlockProblem();
}

// --- The golf client's requests and the lock

std::int64_t CSorvaneDlg::OnAppMessage(std::uint32_t message, std::uint64_t wParam,
                                       std::int64_t lParam) {
    if (message == SENSOR_CLIENT_MESSAGE) {
        switch (static_cast<std::int32_t>(wParam)) {
            case SENSOR_SET_CLUB:
                OnClubRequest(lParam);
                break;
            case SENSOR_CAMERA_QUERY:
                OnCameraQuery();
                break;
            case SENSOR_CLOSE:
                PostClose();
                break;
            default:
                break;
        }
    } else if (message == SENSOR_LOCK_WINDOW) {
        LockWindow();
    }
    return Dialog::OnAppMessage(message, wParam, lParam);
}

void CSorvaneDlg::OnAppMessageQueued(std::uint32_t message, std::uint64_t wParam, std::int64_t) {
    if (message == SENSOR_CLIENT_MESSAGE && static_cast<std::int32_t>(wParam) == SENSOR_SET_CLUB)
        m_cameras.NoteClubRequest();
}

void CSorvaneDlg::OnClubRequest(std::int64_t clubNumber) {
    // The last club asked wins: an older request still queued is passed over.
    if (!m_cameras.TakeClubRequest()) return;
    SwitchMode(1, SetupMode::Game);
    SwitchMode(2, SetupMode::Game);
    m_cameras.SelectClub(clubNumber);
    SetSelection(kClub, m_mainCamera.m_clubType);
}

void CSorvaneDlg::OnCameraQuery() {
    // A camera that faulted and is not back is as missing as one that never opened.
    const bool main = !m_mainCamera.CameraMissing();
    const bool side = !m_sideCamera.CameraMissing();
    if (!main) PostToClient(SENSOR_CAMERA1_MISSING, 0);
    if (!side) PostToClient(SENSOR_CAMERA2_MISSING, 0);
    if (main && side) PostToClient(SENSOR_CAMERAS_OK, 0);
}

void CSorvaneDlg::LockWindow() {
    Minimise();
    m_lockHandled = true;
    // One prompt at a time: a flood of lock messages must not nest prompts without end.
    if (g_pPassDlg) {
        g_pPassDlg->BringToFront();
        return;
    }
    CPassDlg prompt(GetToolkit(), *this);
    g_pPassDlg = &prompt;
    RunChildDialog(ChildDialog::LockPrompt, prompt);
    // The prompt has gone: only now does a window manager bring the window back.
    if (prompt.Unlocked() && !Ended()) {
        Restore();
        return;
    }
    // Still minimised (no password, or a wrong one): the next restore must lock again, also
    // where the window system does not report the minimised activation at the prompt's end.
    if (IsMinimised()) m_lockHandled = false;
}

void CSorvaneDlg::OnActivate(bool active, bool minimised) {
    Dialog::OnActivate(active, minimised);
    // Shown: the window is mapped, and its frame is known now; the first activation after
    // the window manager framed it places it.
    if (!minimised) PlaceWindow();
    if (minimised) {
        m_lockHandled = false;
    } else if (g_pPassDlg) {
        Minimise();
        m_lockHandled = true;
        g_pPassDlg->BringToFront();
    } else {
        if (!m_lockHandled) PostAppMessage(SENSOR_LOCK_WINDOW, 0, 0);
        m_lockHandled = true;
    }
}

// --- The result callbacks (capture threads): everything shown goes through a post

void OnMainCameraResult(void* context, const SensorShotRecord* record) {
    auto* dialog = static_cast<CSorvaneDlg*>(context);
    if (record->m_speed == SHOT_NO_VALUE) {
        dialog->Post([dialog] {
            dialog->KillTimer(SENSOR_CAMERA1_CHECK_TIMER);
            dialog->SetTimer(SENSOR_CAMERA1_CHECK_TIMER, kCameraCheckPeriodMs);
            dialog->SetText(kPanel1.sensorInfo, kCameraFaultText[0]);
        });
        return;
    }
    if (record->m_HAngle == SHOT_NO_VALUE) {
        // A club report: the club type its detection found. Anything else names no entry of
        // the list and must not clear the golfer's choice.
        const int clubType = static_cast<int>(record->m_VAngle);
        if (clubType >= CLUB_DRIVER && clubType <= CLUB_BUNKER)
            dialog->Post([dialog, clubType] { dialog->SetSelection(kClub, clubType); });
        return;
    }
    // One post for the whole shot: the window's thread wakes once, not once a field, while this
    // thread still has the shot to send to the golf client.
    dialog->Post([dialog, speed = FormatDouble(record->m_speed, 2),
                  hAngle = FormatDouble(record->m_HAngle, 2),
                  vAngle = FormatDouble(record->m_VAngle, 2),
                  sideSpin = FormatDouble(record->m_sideSpin, 2),
                  backSpin = FormatDouble(record->m_backSpin, 2),
                  clubPath = record->m_clubType == CLUB_PUTTER ? nullptr
                                                               : ClubPathText(record->m_clubPath)] {
        dialog->SetText(kSpeed, speed);
        dialog->SetText(kHAngle, hAngle);
        dialog->SetText(kVAngle, vAngle);
        dialog->SetText(kSideSpin, sideSpin);
        dialog->SetText(kBackSpin, backSpin);
        // The club path of the reported shot; a putt (whose path means nothing, and which may be
        // the side camera's) or a shot without one leaves the last one shown.
        if (clubPath) dialog->SetText(kClubPath, clubPath);
        dialog->KeepShotPicture();
    });
}

void OnSideCameraResult(void* context, const SensorShotRecord* record) {
    auto* dialog = static_cast<CSorvaneDlg*>(context);
    if (record->m_speed == SHOT_NO_VALUE) {
        dialog->Post([dialog] {
            dialog->KillTimer(SENSOR_CAMERA2_CHECK_TIMER);
            dialog->SetTimer(SENSOR_CAMERA2_CHECK_TIMER, kCameraCheckPeriodMs);
            dialog->SetText(kPanel2.sensorInfo, kCameraFaultText[1]);
        });
        return;
    }
    dl::Printf("속도-(사이드 카메라) : %f\n", record->m_speed);
    dl::Printf("좌우각-(사이드 카메라) : %f\n", record->m_HAngle);
    dl::Printf("상하각-(사이드 카메라) : %f\n", record->m_VAngle);
    dl::Printf("사이드 스핀-(사이드 카메라) : %f\n", record->m_sideSpin);
    dl::Printf("백 스핀-(사이드 카메라) : %f\n", record->m_backSpin);
}
