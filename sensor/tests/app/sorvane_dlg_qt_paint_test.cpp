// The main window's panels on the real widget (Qt's offscreen platform): the grabbed pixels
// hold the published frame one to one and the game mode's red ball-check outline where its
// rectangle lies, shifted by the panel's origin.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/pass_dlg.h"
#include "app/sorvane_dlg.h"
#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "platform/testing/qt_environment.h"
#include "platform/testing/temp_env.h"
#include "platform/ui/qt_toolkit.h"
#include "platform/ui/recording_painter.h"
#include "quiet_host.h"

namespace {

namespace ui = platform::ui;

constexpr std::uint32_t kRed = 0xFFFF0000;

std::uint32_t Grey(std::uint8_t value) {
    return 0xFF000000u | value * 0x010101u;
}

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new platform::testing::QtEnvironment("sorvane_dlg_qt_paint"));

ui::QtToolkit& Toolkit() {
    return platform::testing::QtEnvironment::Toolkit();
}

// The main window whose paint a test can run into a painter of its own.
class PaintableDialog final : public CSorvaneDlg {
  public:
    using CSorvaneDlg::CSorvaneDlg;
    using CSorvaneDlg::OnPaint;
};

QWidget* MainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "Sorvane") return widget;
    return nullptr;
}

class QtPanelPaintTest : public camera_test::CameraFixture {
  protected:
    ScopedRelauncherProgram m_noRelauncher{m_dir / "no-relauncher"};
    QuietHost m_host;
};

TEST_F(QtPanelPaintTest, TheGrabbedPanelHoldsTheFrameAndTheRedOutlineWhereTheyBelong) {
    fake_camera::Library::Get().Reset({});
    CSorvaneDlg dialog(Toolkit(), m_host);
    ASSERT_TRUE(dialog.Create());
    dialog.Restore();
    ASSERT_TRUE(dialog.IsChecked(dlg102::kPanel1.gameMode));

    CMainCamera& camera = dialog.m_mainCamera;
    const int w = camera.m_whiteNum.m_roiWidth;
    const int h = camera.m_whiteNum.m_roiHeight;
    // Each row its own grey, so that a frame drawn a row or a column off shows.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame[y * w + x] = static_cast<std::uint8_t>(40 + (y + x) / 4);
    std::memcpy(camera.m_frame.get(), frame.data(), frame.size());
    camera.PublishFrame();
    {
        std::lock_guard lock(camera.m_areaLock);  // as the capture thread writes it
        camera.m_trackedAreas.ballCheck.Set(60, 80, 100, 50);
        camera.m_trackedAreas.foundBall.Set(120, 200, 22, 22);
        camera.m_trackedAreas.trigger.Set(116, 160, 30, 36);
    }
    camera.SetClubAreaOrigin(CLUB_CURRENT, 10, 250);
    camera.SetClubAreaSize(CLUB_CURRENT, 60, 40);

    const auto image = dialog.GrabClient();
    ASSERT_TRUE(image);
    const ui::Point o = dialog.m_panel1Origin;
    // The outline's top edge, its corners and its left edge, with the frame inside and outside.
    for (auto [x, y] : {std::pair{60, 80}, {110, 80}, {160, 80}, {60, 105}, {160, 130}})
        EXPECT_EQ(image->Pixel(o.x + x, o.y + y), kRed) << x << "," << y;
    for (auto [x, y] : {std::pair{61, 81}, {110, 105}, {5, 5}, {300, 300}, {159, 129}})
        EXPECT_EQ(image->Pixel(o.x + x, o.y + y), Grey(frame[y * w + x])) << x << "," << y;
    // Left of the panel is the window's face, not the frame.
    EXPECT_NE(image->Pixel(o.x - 1, o.y + 5), Grey(frame[5 * w]));

    dialog.Close();
    EXPECT_TRUE(dialog.Ended());
}

// A demonstration run keeps the window after each shot it reports, panels and values shown.
TEST_F(QtPanelPaintTest, AShotKeepsAPictureOfTheWindowWhereTheDemoAsks) {
    const std::filesystem::path folder = m_dir / "pictures";
    std::filesystem::create_directories(folder);
    platform::testing::ScopedEnv pictures("SORVANE_SHOT_PICTURES", folder.c_str());
    fake_camera::Library::Get().Reset({});
    CSorvaneDlg dialog(Toolkit(), m_host);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(dialog.IsMinimised());

    SensorShotRecord shot{};
    shot.m_speed = 61.5f;
    shot.m_HAngle = 1.0f;
    // Taking a picture neither restores the window nor starts the lock's prompt.
    for (const char* name : {"shot_001.png", "shot_002.png"}) {
        SCOPED_TRACE(name);
        OnMainCameraResult(&dialog, &shot);  // as the capture thread calls it
        const auto picture = folder / name;
        ASSERT_TRUE(Toolkit().RunUntil([&] { return std::filesystem::exists(picture); },
                                       std::chrono::seconds(20)));
        EXPECT_GT(std::filesystem::file_size(picture), 1000u);
        EXPECT_TRUE(dialog.IsMinimised());
        EXPECT_EQ(g_pPassDlg, nullptr);
    }
    EXPECT_EQ(dialog.Text(dlg102::kSpeed), "61.50");

    dialog.Close();
    EXPECT_TRUE(dialog.Ended());
}

TEST_F(QtPanelPaintTest, EveryLabelShowsItsWholeTextOnOneLine) {
    fake_camera::Library::Get().Reset({});
    CSorvaneDlg dialog(Toolkit(), m_host);
    ASSERT_TRUE(dialog.Create());
    QWidget* window = MainWindow();
    ASSERT_NE(window, nullptr);
    int measured = 0;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        ++measured;
        // At the fonts the set-up installs: the text's own width against the label's.
        const int width = QFontMetrics(label->font()).horizontalAdvance(label->text());
        EXPECT_LE(width, label->contentsRect().width())
            << label->text().toStdString() << " (" << label->objectName().toStdString() << ")";
    }
    EXPECT_GT(measured, 20);
    for (const int id : {dlg102::kPanel1.autoBrightnessLabel, dlg102::kPanel2.autoBrightnessLabel})
        EXPECT_NE(window->findChild<QLabel*>(QString::number(id)), nullptr) << id;
    dialog.Close();
}

// The check points where the mode switch lays them out, and the ruler of the ball direction:
// each text, measured as the window's painter draws it, stands whole inside its panel.
TEST_F(QtPanelPaintTest, EveryCheckPointAndRulerLabelStandsWholeInsideItsPanel) {
    // The lower points where an operator puts them, on the tee's mat at the foot of the
    // region: their labels would fall below it, and the last one's also right of it.
    const std::string lowerPoints =
        "[zigArea]\nx0=20\ny0=270\nx1=100\ny1=298\n"
        "x2=200\ny2=298\nx3=298\ny3=298\n";
    WriteText("setting_top.ini", lowerPoints);
    WriteText("setting_top_side.ini", lowerPoints);
    fake_camera::Library::Get().Reset({});
    PaintableDialog dialog(Toolkit(), m_host);
    ASSERT_TRUE(dialog.Create());
    dialog.Restore();
    QWidget* window = MainWindow();
    ASSERT_NE(window, nullptr);
    const auto click = [&](int id) {
        auto* box = window->findChild<QAbstractButton*>(QString::number(id));
        ASSERT_NE(box, nullptr) << id;
        box->click();
        ASSERT_TRUE(
            Toolkit().RunUntil([&] { return dialog.IsChecked(id); }, std::chrono::seconds(10)));
    };
    for (const int panel : {1, 2}) {
        const dlg102::PanelControls& p = panel == 1 ? dlg102::kPanel1 : dlg102::kPanel2;
        const dlg102::PanelControls& other = panel == 1 ? dlg102::kPanel2 : dlg102::kPanel1;
        CMainCamera& camera = panel == 1 ? dialog.m_mainCamera : dialog.m_sideCamera;
        std::memset(camera.m_frame.get(), 0, camera.m_frameSnapshot.FrameBytes());
        camera.PublishFrame();
        const ui::Point origin = panel == 1 ? dialog.m_panel1Origin : dialog.m_panel2Origin;
        const ui::Rect region{origin.x, origin.y, camera.m_whiteNum.m_roiWidth,
                              camera.m_whiteNum.m_roiHeight};
        for (const int mode : {p.checkLightMode, p.ballDirectionMode}) {
            SCOPED_TRACE(testing::Message() << "panel " << panel << ", mode " << mode);
            click(mode);
            click(other.gameMode);  // the other panel draws no text
            ui::RecordingPainter painter([](std::string_view text, const ui::Font& font) {
                return Toolkit().TextSize(text, font);
            });
            dialog.OnPaint(painter);
            int texts = 0;
            for (const ui::DrawOp& op : painter.Ops()) {
                if (op.kind != ui::DrawKind::Text) continue;
                ++texts;
                const ui::Size size = Toolkit().TextSize(op.text, op.font);
                EXPECT_GE(op.from.x, region.x) << op.text;
                EXPECT_GE(op.from.y, region.y) << op.text;
                EXPECT_LE(op.from.x + size.width, region.Right()) << op.text;
                EXPECT_LE(op.from.y + size.height, region.Bottom()) << op.text;
            }
            // Ten check points and two hints, or four markers and the ruler's two lengths.
            EXPECT_EQ(texts, mode == p.checkLightMode ? 12 : 6);
        }
    }
    dialog.Close();
    EXPECT_TRUE(dialog.Ended());
}

// What the screen shows of the window: the pixels its last paints left there, not a new paint.
QImage OnScreen(QWidget* window) {
    return window->screen()
        ->grabWindow(window->winId())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// A paint that ran while the window still counted as minimised, though it stood on the screen
// (the window system's word on a restore comes after the restored window is drawn), draws the
// icon over the whole client area. The panels' refresh repaints only the panels: the window
// must be drawn whole again once it is restored, or the icon stays between the panels.
TEST_F(QtPanelPaintTest, APaintWhileMinimisedIsDrawnOverWholeOnceTheWindowIsRestored) {
    fake_camera::Library::Get().Reset({});
    CSorvaneDlg dialog(Toolkit(), m_host);
    ASSERT_TRUE(dialog.Create());
    // The start's minimised state reported, then the window unlocked as after the password.
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog.IsMinimised());
    dialog.m_lockHandled = true;
    dialog.Restore();
    QWidget* window = MainWindow();
    ASSERT_NE(window, nullptr);
    const ui::Rect client = dialog.ClientRect();
    const QRect icon((client.width - ui::kIconSize.width + 1) / 2,
                     (client.height - ui::kIconSize.height + 1) / 2, ui::kIconSize.width,
                     ui::kIconSize.height);
    // Above the sensor-info field that stands over the icon's lower half.
    const QRect clear(icon.x(), icon.y(), icon.width(), 12);
    const QRgb face = dialog.ButtonFaceColour().argb;
    const auto faceOnly = [&] {
        const QImage shown = OnScreen(window);
        for (int y = clear.top(); y <= clear.bottom(); ++y)
            for (int x = clear.left(); x <= clear.right(); ++x)
                if (shown.pixel(x, y) != face) return false;
        return true;
    };
    ASSERT_TRUE(Toolkit().RunUntil(faceOnly, std::chrono::seconds(10)));

    // The lock minimises the window, and a paint runs while it still stands on the screen (as
    // where the closing prompt uncovers it before the restore).
    dialog.Minimise();
    QCoreApplication::processEvents();
    window->repaint();
    ASSERT_TRUE(dialog.IsMinimised());
    ASSERT_FALSE(faceOnly()) << "the minimised paint drew the icon where the screen shows it";
    // The restore, as the right password makes it, and the panels' refreshes after it.
    dialog.m_lockHandled = true;
    dialog.Restore();
    ASSERT_FALSE(dialog.IsMinimised());
    EXPECT_TRUE(Toolkit().RunUntil(faceOnly, std::chrono::seconds(5)))
        << "the icon stays between the panels";
    dialog.Close();
    EXPECT_TRUE(dialog.Ended());
}

}  // namespace
