// The check-camera view on the golf rig, offscreen: the main window's "view popup" takes a
// simulated camera over into the view and every way of closing hands it back streaming; apply
// with an empty edit stores gain 0 in the side camera's own settings file; the check points
// go into the view shifted and come back where they were, visit after visit; and a close of
// the main window while the view is open ends both without a camera fault.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "app/check_camera_dlg.h"
#include "main_window_rig.h"
#include "platform/profile.h"
#include "platform/testing/eventually.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kViewCaption[] = "Check Camera View";

QWidget* ViewWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == kViewCaption && !widget->isHidden()) return widget;
    return nullptr;
}

// The control of that id in the shown window that has it.
template <typename Widget = QWidget>
Widget* ControlOf(int id) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!window->isHidden())
            if (auto* control = window->findChild<Widget*>(QString::number(id))) return control;
    return nullptr;
}

void PressKey(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

bool Streams(CMainCamera& camera) {
    const std::uint64_t from = camera.m_frameSnapshot.PublishedCount();
    return platform::testing::Eventually(
        [&] { return camera.m_frameSnapshot.PublishedCount() > from + 5; }, 30s);
}

class CheckCameraOnTheRig : public MainWindowRigTest {
  protected:
    CheckCameraOnTheRig() : MainWindowRigTest(RESTING_BALL_SCRIPT) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartWindow());
        // The window stays minimised as it starts: a restore would bring the window lock's
        // prompt, which is not what these tests are about.
        ASSERT_TRUE(Streams(m_dialog->m_mainCamera));
        ASSERT_TRUE(Streams(m_dialog->m_sideCamera));
    }

    CMainCamera& Camera(int panel) {
        return panel == 1 ? static_cast<CMainCamera&>(m_dialog->m_mainCamera)
                          : m_dialog->m_sideCamera;
    }
    CCheckCameraDlg* View() const {
        return dynamic_cast<CCheckCameraDlg*>(m_dialog->OpenChildDialog(ChildDialog::CheckCamera));
    }

    // The panel's "view popup" in the check-light mode; `operate` runs as the operator of the
    // view once the view camera streams, and must close it (or the main window).
    void RunView(int panel, std::function<void(QWidget& view, CCheckCameraDlg& dialog)> operate) {
        m_dialog->SwitchMode(panel, SetupMode::CheckLight);
        bool operated = false;
        // Runs in the view's modal loop.
        ASSERT_TRUE(m_dialog->Post([&] {
            CCheckCameraDlg* dialog = View();
            if (!dialog) return;
            QWidget* view = ViewWindow();
            CMainCamera& viewCamera = panel == 1 ? dialog->m_viewCamera : dialog->m_viewSideCamera;
            if (!view || !Streams(viewCamera)) {
                dialog->Close();
                return;
            }
            operated = true;
            operate(*view, *dialog);
        }));
        auto* button = ControlOf<QAbstractButton>(panel == 1 ? dlg102::kPanel1.viewPopup
                                                             : dlg102::kPanel2.viewPopup);
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_TRUE(operated);
        EXPECT_EQ(View(), nullptr);
    }

    int Stored(const char* file, const char* section, const char* key) const {
        return platform::profile::ReadInt(m_work / file, section, key, -12345);
    }
};

TEST_F(CheckCameraOnTheRig, EveryWayOfClosingHandsTheCameraBackStreaming) {
    const struct {
        const char* way;
        std::function<void(QWidget&)> close;
    } ways[] = {{"Enter", [](QWidget& view) { PressKey(&view, Qt::Key_Return); }},
                {"Escape", [](QWidget& view) { PressKey(&view, Qt::Key_Escape); }},
                {"close box", [](QWidget& view) { view.close(); }}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        RunView(1, [&](QWidget& view, CCheckCameraDlg& dialog) {
            // The panel camera idles while the view camera has its device at 480 x 480.
            EXPECT_EQ(Camera(1).m_isPaused, 1);
            EXPECT_EQ(dialog.m_viewCamera.m_whiteNum.m_roiWidth, 480);
            EXPECT_EQ(dialog.m_viewCamera.m_cameraIndex, Camera(1).m_cameraIndex);
            way.close(view);
        });
        EXPECT_EQ(Camera(1).m_isPaused, 0);
        EXPECT_TRUE(Camera(1).m_isCapturing);
        EXPECT_TRUE(Streams(Camera(1)));
        EXPECT_TRUE(Streams(Camera(2)));
    }
    EXPECT_FALSE(fs::exists(m_work / "camera.txt"));
}

TEST_F(CheckCameraOnTheRig, TheSideViewStoresAnEmptyEditAsGainZeroAndKeepsThePointsInPlace) {
    const int mainGain = Stored("setting_top.ini", "setting", "gain");
    const CMainCamera::CheckPoints before = Camera(2).GetCheckPoints();
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        RunView(2, [&](QWidget& view, CCheckCameraDlg& dialog) {
            const CMainCamera::CheckPoints shown = dialog.m_viewSideCamera.GetCheckPoints();
            for (int k = 0; k < CMainCamera::kLowerCheckPoints; ++k) {
                EXPECT_EQ(shown.lowerRects[k].m_x, before.lowerRects[k].m_x + 80) << k;
                EXPECT_EQ(shown.lowerRects[k].m_y, before.lowerRects[k].m_y + 80) << k;
            }
            if (visit == 0) {
                auto* edit = ControlOf<QLineEdit>(dlg134::kBrightness);
                ASSERT_NE(edit, nullptr);
                edit->clear();
                ControlOf<QAbstractButton>(dlg134::kApply)->click();
                EXPECT_EQ(dialog.m_viewSideCamera.m_gain, 0);
                EXPECT_EQ(Stored("setting_top_side.ini", "setting", "gain"), 0);
            }
            PressKey(&view, Qt::Key_Escape);
        });
        EXPECT_EQ(Camera(2).m_gain, 0);
        EXPECT_EQ(m_dialog->Text(dlg102::kPanel2.brightness), "0");
        for (int k = 0; k < CMainCamera::kLowerCheckPoints; ++k) {
            SCOPED_TRACE(testing::Message() << "lower point " << k);
            const std::string x = "x" + std::to_string(k);
            const std::string y = "y" + std::to_string(k);
            EXPECT_EQ(Stored("setting_top_side.ini", "zigArea", x.c_str()),
                      before.lowerRects[k].m_x);
            EXPECT_EQ(Stored("setting_top_side.ini", "zigArea", y.c_str()),
                      before.lowerRects[k].m_y);
            EXPECT_EQ(Camera(2).GetCheckPoints().lowerRects[k].m_x, before.lowerRects[k].m_x);
        }
        EXPECT_TRUE(Streams(Camera(2)));
    }
    // The main camera's file is not the side view's.
    EXPECT_EQ(Stored("setting_top.ini", "setting", "gain"), mainGain);
}

TEST_F(CheckCameraOnTheRig, ClosingTheMainWindowWhileTheViewIsOpenEndsCleanly) {
    RunView(1, [&](QWidget&, CCheckCameraDlg&) {
        // What the golf client's close request does.
        m_dialog->PostClose();
    });
    EXPECT_TRUE(m_toolkit->RunUntil([&] { return m_dialog->Ended(); }, 30s));
    EXPECT_FALSE(Camera(1).m_isCapturing);
    EXPECT_FALSE(Camera(2).m_isCapturing);
    EXPECT_FALSE(fs::exists(m_work / "camera.txt"));
}

}  // namespace
