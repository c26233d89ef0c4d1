#pragma once
// The sensor program's main window: the owner of the two cameras for the program's whole
// working life. Its start-up opens both cameras with their result callbacks and partner link,
// tunes the host and starts the timers; its timers keep the view current, step the light
// checks, retry cameras that failed or faulted and show the automatic gain; it answers the
// golf client's club, camera-status and close requests and the window lock; and every way of
// closing it ends its open child dialogs, then stops both cameras and saves their settings.
//
// Threads: everything runs on the user-interface thread except the result callbacks, which
// the capture threads call; they post what they show and never wait for the window.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/host_access.h"
#include "app/host_threads.h"
#include "app/main_dialog.h"
#include "app/sorvane_dlg_controls.h"
#include "camera/main_camera.h"
#include "platform/ui/dialog.h"
#include "shot_sensing/camera_pair.h"

inline constexpr char MY_PRODUCT_VERSION[] = "2.0.0.70";

// A club-area drag on a panel, in panel coordinates.
struct CDragRecord {
    std::uint8_t active = 0;
    std::int32_t startX = 0;
    std::int32_t startY = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The modal dialogs the window opens over itself.
enum class ChildDialog { CheckCamera, LockPrompt, AngleSpeed, GolfClientFile };

class CSorvaneDlg : public platform::ui::Dialog, public ISorvaneMainDialog {
  public:
    explicit CSorvaneDlg(platform::ui::Toolkit& toolkit, HostAccess& host = SystemHost());
    ~CSorvaneDlg() override;

    int DoModal() override { return Dialog::DoModal(); }
    bool RequestClose() override { return PostClose(); }

    // Runs `child` modally over the window. While it runs the window knows it, so that every
    // way of closing the window ends it first, and a reopen of the cameras leaves a camera
    // alone that the check-camera dialog holds.
    int RunChildDialog(ChildDialog kind, platform::ui::Dialog& child);
    // The newest open child dialog of the kind, or null.
    platform::ui::Dialog* OpenChildDialog(ChildDialog kind) const;

    // --- A panel's controls (panel 1: the main camera, panel 2: the side camera)

    // Which of a panel's controls show: the arrows, "reset" and "save" in the ball-direction
    // mode; the light check, "view front", "view popup", "apply" and the brightness in the
    // check-light mode; "reset" and "apply" in the club-area mode; none in the game mode.
    // "view front" ends unchecked, and a camera looking at the front goes back to the tee.
    void UpdatePanelControls(int panel);
    // The panel's camera into the mode, its check box alone checked.
    void SwitchMode(int panel, SetupMode mode);
    // The light check's first step: the gain from 210 up, one timer step after another.
    void StartLightCheck(int panel);
    // Where the panel camera's light check stands.
    int LightCheckGain(int panel) const;

    // --- Painting (sorvane_dlg_paint.cpp)

    // The icon the window shows while minimised.
    const platform::ui::ArgbImage& OnQueryDragIcon() const { return m_hIcon; }
    // The whole client area into the paint's buffer: the button face, then both panels.
    void PaintBuffered(platform::ui::Painter& painter);
    // Panel 1 (the main camera) and then panel 2 (the side camera), each its camera's latest
    // published frame with the overlays of the panel's mode; a camera without a frame buffer
    // yet is left out.
    void DrawCameraPanel(platform::ui::Painter& painter);

    // The window as an unlocked operator sees it, as "shot_NNN.png" in the folder
    // SORVANE_SHOT_PICTURES names; nothing without it (sorvane_dlg_pictures.cpp).
    void KeepShotPicture();

    // --- The setup controls and the mouse editing (sorvane_dlg_setup.cpp,
    // sorvane_dlg_mouse.cpp)

    // The panel's point-edit byte, and every picked point of its camera let go.
    void ReleasePickedPoints(int panel, std::uint8_t pointEdit);
    // The size of the club area chosen in the club list, on the panel's camera.
    void SetDraggedAreaSize(int width, int height, int panel);
    // The zero-angle calibration of the panel's camera from its four markers; refused, with
    // a word in the sensor-info field, while the markers do not stand one above the other.
    void SaveCalibration(int panel);

    // --- Members

    platform::ui::Font m_infoFont;
    CDragRecord m_drag1;
    CDragRecord m_drag2;
    platform::ui::Point m_panel1Origin;
    platform::ui::Point m_panel2Origin;
    CMainCamera m_mainCamera;
    CSideCamera m_sideCamera;
    std::uint8_t m_pointEdit1 = 0;
    std::uint8_t m_pointEdit2 = 0;
    // This showing of the window has had its lock: the prompt is up, or its password was given.
    // An activation then starts no other; a minimise clears it, so the next restore locks.
    bool m_lockHandled = false;
    platform::ui::ArgbImage m_hIcon;

  protected:
    void OnInitDialog() override;
    // Enter closes the window as the close box does.
    void OnOK() override { OnCancel(); }
    void OnCancel() override;
    void OnTimer(int id) override;
    void OnActivate(bool active, bool minimised) override;
    void OnPaint(platform::ui::Painter& painter) override;
    std::int64_t OnAppMessage(std::uint32_t message, std::uint64_t wParam,
                              std::int64_t lParam) override;
    void OnAppMessageQueued(std::uint32_t message, std::uint64_t wParam,
                            std::int64_t lParam) override;
    // The mouse editing: check points picked and moved, club areas dragged.
    void OnLButtonDown(platform::ui::Point point) override;
    void OnMouseMove(platform::ui::Point point) override;
    void OnLButtonUp(platform::ui::Point point) override;

  private:
    struct OpenChild {
        ChildDialog kind;
        // The child; for the golf client's file dialog, the window that opened it.
        platform::ui::Dialog* dialog;
    };

    // A panel's table, camera and state.
    static const dlg102::PanelControls& Controls(int panel);
    static PairCamera CameraOf(int panel);
    CMainCamera& Camera(int panel);
    platform::ui::Rect PanelRect(int panel);

    // Start-up steps.
    void LayOut();
    // The whole window, its frame included, at the screen origin and 768 pixels high: before
    // it is shown, and again when the window manager has framed it since. A window already
    // placed with its frame stays where the operator drags it.
    void PlaceWindow();
    void InitPanel(int panel);
    void PlacePanelButtons(int panel);
    void FillAdjustments();

    // Timer steps.
    void Refresh(int panel);
    void LightCheckStep(int panel);
    void CameraCheck(int panel);
    void ShowAutoGain();
    void RetryCameraStart();
    // A camera whose reads began to fail (no relauncher ended the program): shown, and the
    // retry of the start runs until the camera is back.
    void WatchForReadFault(int panel);
    // A golf-client block that could not be made, in the main panel's sensor-info field.
    void ShowClientBlockProblem();

    // The golf client's requests and the lock.
    void OnClubRequest(std::int64_t clubNumber);
    void OnCameraQuery();
    void LockWindow();

    // Every open child dialog ended, newest first.
    void CloseChildDialogs();

    // The setup controls' handlers (sorvane_dlg_setup.cpp) and the mouse editing's panel
    // geometry (sorvane_dlg_mouse.cpp).
    void RegisterSetupHandlers();
    void ApplyBrightness(int panel);
    void MoveStartPosition(int panel, int dx, int dy);
    void ResetPanel(int panel);
    void ViewFront(int panel);
    // The check view over the panel's camera, modal, and the gain the camera came back with.
    void ViewPopup(int panel);
    void ApplyAdjustments();
    void ChooseGolfClient();
    CDragRecord& Drag(int panel);
    std::uint8_t& PointEdit(int panel);
    // The client point in the panel's coordinates, when it lies in the panel (edges included).
    std::optional<platform::ui::Point> PanelPoint(int panel, platform::ui::Point client);

    HostAccess& m_host;
    CHostThreads m_hostThreads;
    CameraPair m_cameras{m_mainCamera, m_sideCamera};
    std::string m_workDir;
    // From the cameras' start until their stop: the window's end must join their threads.
    bool m_camerasRunning = false;
    // The read fault of the main and of the side camera that the window has answered.
    bool m_readFaultSeen[2] = {false, false};
    std::vector<OpenChild> m_children;
    int m_shotPictures = 0;  // kept so far
    // While a shot's picture is taken: the panels are painted though the window is minimised.
    bool m_paintingShotPicture = false;
    // The frame's height (title bar and borders) at the last placement; -1 before the first.
    int m_placedFrame = -1;
};

// The result callbacks, with the window as their context: they run on the capture threads.
// The main camera's shows a shot's values and the club type its detection found, and after a
// camera fault starts the camera check; the side camera's writes its shots to the debug
// output and starts its camera check after a fault.
void OnMainCameraResult(void* context, const SensorShotRecord* record);
void OnSideCameraResult(void* context, const SensorShotRecord* record);
