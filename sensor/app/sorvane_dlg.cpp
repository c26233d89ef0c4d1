// The main window's life: construction, the start-up in its order, and the one way out.
#include "app/sorvane_dlg.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/angle_speed_dlg.h"
#include "app/host_tuning.h"
#include "app/sorvane_dlg_texts.h"
#include "app/sorvane_icon.h"
#include "platform/c_number.h"
#include "platform/debug_log.h"
#include "sorvane/client_link.h"

std::unique_ptr<ISorvaneMainDialog> MakeMainDialog(platform::ui::Toolkit& toolkit) {
    return std::make_unique<CSorvaneDlg>(toolkit);
}

namespace ui = platform::ui;
namespace dl = platform::debug_log;
using namespace dlg102;

namespace {

constexpr int kRefreshPeriodMs = 250;
constexpr int kGainDisplayPeriodMs = 5000;
constexpr int kSpinLow = 1;
constexpr int kSpinHigh = 1000;
constexpr ui::Point kPanel1Origin{46, 20};
constexpr int kPanel2Gap = 10;  // below camera 1's sensor info

}  // namespace

CSorvaneDlg::CSorvaneDlg(ui::Toolkit& toolkit, HostAccess& host)
    : Dialog(toolkit, SorvaneDlgTemplate()),
      m_hIcon(SorvaneIcon()),
      m_host(host),
      m_hostThreads(host) {
    RegisterSetupHandlers();

    // The speed bands by vertical angle, in a dialog of their own.
    OnClicked(kVAngleAdj, [this] {
        CAngleSpeed dialog(GetToolkit(), this);
        RunChildDialog(ChildDialog::AngleSpeed, dialog);
    });
    // "view popup": the panel's camera in the larger check view until it closes.
    for (const int panel : {1, 2})
        OnClicked(Controls(panel).viewPopup, [this, panel] { ViewPopup(panel); });
}

CSorvaneDlg::~CSorvaneDlg() {
    // A window that went without its close path (its run failed) still ends the capture
    // threads before the cameras go.
    if (m_camerasRunning) {
        m_hostThreads.Stop();
        m_cameras.Stop();
    }
}

void CSorvaneDlg::OnInitDialog() {
    SetIcon(m_hIcon);
    DisableProcessorIdle(m_host);
    SetText(kVersion, MY_PRODUCT_VERSION);
    m_infoFont = ui::Font{.face = "Arial", .pixelSize = 13, .weight = 600};
    SetControlFont(kPanel1.sensorInfo, m_infoFont);
    SetControlFont(kPanel2.sensorInfo, m_infoFont);
    PinSensorProcess(m_host);
    LoadGolfClientExeName(m_host);
    m_hostThreads.Start();
    for (const int id :
         {kPanel1.simulate, kPanel1.simulateValue, kPanel2.simulate, kPanel2.simulateValue})
        ShowControl(id, false);
    SetCaption("Sorvane");
    std::error_code ignored;
    m_workDir = std::filesystem::current_path(ignored).string();
    LayOut();

    // From here on the golf client finds the window by its title; what it sends waits for the
    // modal loop. Registered right before the cameras open, so that a client sees the window
    // appear as the cameras start.
    std::error_code error;
    if (!RegisterEndpoint(SENSOR_WINDOW_TITLE, error))
        dl::Printf("-> window \"%s\" - not registered (%s) <-\n", SENSOR_WINDOW_TITLE,
                   error.message().c_str());

    const PairStart started = m_cameras.Start(m_workDir.c_str(), {this, &OnMainCameraResult},
                                              {this, &OnSideCameraResult});
    m_camerasRunning = true;
    if (m_mainCamera.m_autoGain == 1) {
        SetTimer(SENSOR_GAIN_DISPLAY_TIMER, kGainDisplayPeriodMs);
        EnableControl(kPanel1.lightCheck, false);
    } else {
        ShowControl(kPanel1.autoBrightnessLabel, false);
        ShowControl(kPanel1.autoBrightness, false);
    }
    if (!started.mainOpened) {
        SetText(kPanel1.sensorInfo, kCameraMissingText[0]);
        SetTimer(SENSOR_CAMERA_REOPEN_TIMER, kCameraReopenPeriodMs);
    }
    const int hand = m_mainCamera.m_isRightHand;
    SetSelection(kScanType, hand == -1 ? 0 : hand == 1 ? 1 : hand == 0 ? 2 : -1);
    SetSelection(kDriverReady, m_mainCamera.m_driverReady);
    if (m_sideCamera.m_autoGain == 1) {
        EnableControl(kPanel2.lightCheck, false);
    } else {
        ShowControl(kPanel2.autoBrightnessLabel, false);
        ShowControl(kPanel2.autoBrightness, false);
    }
    if (!started.sideOpened) {
        SetText(kPanel2.sensorInfo, kCameraMissingText[1]);
        SetTimer(SENSOR_CAMERA_REOPEN_TIMER, kCameraReopenPeriodMs);
    }
    ShowClientBlockProblem();
    SetSelection(kClub, CLUB_DRIVER);
    InitPanel(1);
    FillAdjustments();
    InitPanel(2);
    SetTimer(SENSOR_REFRESH_TIMER, kRefreshPeriodMs);
    Minimise();
    // "putter.txt" put both cameras back on the putter in the pair's start.
    if (started.putterRestored) SetSelection(kClub, m_mainCamera.m_clubType);
}

void CSorvaneDlg::LayOut() {
    for (const StartupLift& lift : StartupLifts()) {
        for (const int id : lift.ids) {
            ui::Rect rect = ControlRect(id);
            rect.y -= lift.amount;
            MoveControl(id, rect);
        }
    }
    PlaceWindow();
    m_panel1Origin = kPanel1Origin;
    // Below camera 1's sensor info in the client area, whatever frame the window system adds.
    m_panel2Origin = {kPanel1Origin.x, ControlRect(kPanel1.sensorInfo).Bottom() + kPanel2Gap};
}

void CSorvaneDlg::PlaceWindow() {
    // A window manager frames the window only once it is mapped: before, the frame reads 0,
    // and the height that fits the screen must be worked out again then. Once placed with
    // the frame it has, the window is the operator's to move.
    const int frame = WindowRect().height - ClientRect().height;
    if (frame == m_placedFrame) return;
    m_placedFrame = frame;
    const ui::Size client{ClientRect().width, kWindowHeight - frame};
    if (WindowRect().x != 0 || WindowRect().y != 0) MoveWindow({0, 0});
    if (ClientRect().height != client.height) ResizeClient(client);
}

void CSorvaneDlg::InitPanel(int panel) {
    const PanelControls& p = Controls(panel);
    const int gain = Camera(panel).m_gain;
    SetText(p.brightness, platform::c_number::FormatInt(gain));
    SetRange(p.brightnessSpin, kSpinLow, kSpinHigh);
    SetPosition(p.brightnessSpin, gain);
    SetCheck(p.ballDirectionMode, false);
    SetCheck(p.checkLightMode, false);
    SetCheck(p.clubAreaMode, false);
    SetCheck(p.gameMode, true);
    PlacePanelButtons(panel);
    UpdatePanelControls(panel);
}

// --- The one way out

void CSorvaneDlg::OnCancel() {
    // A child's own close first: the check-camera dialog hands its camera back, so that the
    // stop below finds each camera in its own loop.
    CloseChildDialogs();
    m_hostThreads.Stop();
    m_cameras.Stop();
    m_camerasRunning = false;
    EndDialog(ui::kIdOk);
}

int CSorvaneDlg::RunChildDialog(ChildDialog kind, ui::Dialog& child) {
    m_children.push_back({kind, &child});
    const int result = child.DoModal();
    std::erase_if(m_children, [&](const OpenChild& open) { return open.dialog == &child; });
    return result;
}

ui::Dialog* CSorvaneDlg::OpenChildDialog(ChildDialog kind) const {
    for (auto open = m_children.rbegin(); open != m_children.rend(); ++open)
        if (open->kind == kind) return open->dialog;
    return nullptr;
}

void CSorvaneDlg::CloseChildDialogs() {
    // Newest first: a dialog's modal run ends only once every run nested in it has.
    const std::vector<OpenChild> open = m_children;
    for (auto child = open.rbegin(); child != open.rend(); ++child) {
        if (child->kind == ChildDialog::GolfClientFile) {
            child->dialog->CloseFileDialog();
        } else {
            child->dialog->Close();
        }
    }
}

// --- A panel's table, camera and state

const PanelControls& CSorvaneDlg::Controls(int panel) {
    return panel == 1 ? kPanel1 : kPanel2;
}

PairCamera CSorvaneDlg::CameraOf(int panel) {
    return panel == 1 ? PairCamera::Main : PairCamera::Side;
}

CMainCamera& CSorvaneDlg::Camera(int panel) {
    return m_cameras.Camera(CameraOf(panel));
}

int CSorvaneDlg::LightCheckGain(int panel) const {
    return m_cameras.LightCheckGain(CameraOf(panel));
}

ui::Rect CSorvaneDlg::PanelRect(int panel) {
    const ui::Point origin = panel == 1 ? m_panel1Origin : m_panel2Origin;
    const CWhiteNum& region = Camera(panel).m_whiteNum;
    return {origin.x, origin.y, region.m_roiWidth, region.m_roiHeight};
}
