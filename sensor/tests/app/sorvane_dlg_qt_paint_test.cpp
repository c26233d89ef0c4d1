// The main window's panels on the real widget (Qt's offscreen platform): the grabbed pixels
// hold the published frame one to one and the game mode's red ball-check outline where its
// rectangle lies, shifted by the panel's origin.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>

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
        camera.m_ballCheckArea.Set(60, 80, 100, 50);
        camera.m_foundBallArea.Set(120, 200, 22, 22);
        camera.m_triggerArea.Set(116, 160, 30, 36);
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
    QWidget* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "Sorvane") window = widget;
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

}  // namespace
