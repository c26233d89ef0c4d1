// The sensor program Sorvane3 itself on a real desktop (an X server with a window manager), on
// the golf rig with a ball at rest, driven as an operator drives it: the window lock's prompt
// and the restore, the window's place on the screen and where the operator moves it, the check
// view over the window from either panel, the check points' labels as the screen shows them, a
// close while the "process" file dialog is open, and the signals that end a session, keeping
// what the operator set.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "app/password_record.h"
#include "desktop_session.h"
#include "golf_client_peer.h"
#include "platform/instance_lock.h"
#include "platform/profile.h"
#include "platform/shared_memory.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_env.h"
#include "program_names.h"
#include "simulator/rig/settings_writer.h"
#include "simulator/rig/shot_script.h"
#include "sorvane/client_link.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using desktop::Session;
using desktop::WaitFor;
using platform::testing::ScopedEnv;

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;
// The "process" button's centre in the client area (template 102).
constexpr int kProcessX = 740 + 70 / 2;
constexpr int kProcessY = 440 + 22 / 2;
constexpr const char* kMainTitle = "Sorvane";
// The prompt has no caption: the window system names it after the program, whose class all
// its windows carry.
constexpr const char* kPromptTitle = "Sorvane3";
constexpr const char* kProgramClass = "Sorvane3";
constexpr const char* kFileDialogTitle = "GolfClient File";
constexpr const char* kCheckViewTitle = "Check Camera View";
// Panel 1's top-left in the client area; the rig's region makes it 320 x 320.
constexpr int kPanel1Left = 46;
constexpr int kPanel1Top = 20;
// A panel's "check light" box and, in that mode, its "view popup": panel 1's under the
// panel, panel 2's in its column below its "Sensor Info", which the framed window has room
// for (template 102 as the start-up places it).
struct ClientPoint {
    int x, y;
};
struct CheckViewButtons {
    const char* name;
    ClientPoint checkLight, viewPopup;
};
constexpr CheckViewButtons kPanel1CheckView{
    "Panel1",
    {420 + 10, 120 + 16 / 2},
    {kPanel1Left + 138 + 92 / 2, kPanel1Top + 320 + 18 + 16 / 2}};
constexpr CheckViewButtons kPanel2CheckView{
    "Panel2", {420 + 10, 535 + 16 / 2}, {420 + 138 + 92 / 2, 686 + 18 + 16 / 2}};
// Panel 1's "club area" box, and a club area the operator drags over the panel, in the
// panel's pixels.
constexpr int kClubAreaX = 420 + 10;
constexpr int kClubAreaY = 160 + 16 / 2;
constexpr struct { int x, y, width, height; } kDraggedArea{40, 50, 100, 80};
constexpr auto kSensorEndLimit = 60s;
// A first password is hashed into its record on the window's thread, with the count real
// records use. Under the address sanitizer every allocation the hashing makes is intercepted,
// and on a busy machine that has taken longer than any other step's bound.
constexpr auto kFirstRecordLimit = 150s;

// Under the address sanitizer the sensor on a desktop is checked for everything but leaks. Qt's
// X11 platform talks to the session bus from a thread of its own, and a close that comes while
// that thread is busy can leave the thread's data behind. No suppression can name it: Qt's
// frames carry no frame pointers, so the fast unwind stops inside Qt's core library, and the
// full one makes each allocation of the password hashing some thirty times slower. The
// sensor's own leaks are looked for by every offscreen test under the same sanitizer.
std::string WithoutLeakChecks() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return (options && *options ? std::string(options) + ":" : std::string()) + "detect_leaks=0";
}

class DesktopTest : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(m_dir / "x");
        desktop::Started started = Session::Start(m_dir / "x");
        if (!started.noServer.empty()) GTEST_SKIP() << started.noServer;
        ASSERT_TRUE(started.session) << started.failure;
        m_session = std::move(started.session);
        fs::create_directories(m_runtime);
        fs::permissions(m_runtime, fs::perms::owner_all);
        const auto load = simulator::rig::LoadShotScript(RESTING_BALL_SCRIPT);
        ASSERT_TRUE(load.script);
        ASSERT_EQ(simulator::rig::WriteSettings(m_work, load.script->Geometry()), "");
        fs::copy_file(FLIGHT_TABLE, m_work / "data.bi");
        std::error_code error;
        m_peer = sim::client::GolfClientPeer::Start({}, error);
        ASSERT_TRUE(m_peer) << error.message();
    }
    void TearDown() override {
        // The sensor first (killed and reaped when still running), then the desktop it was on.
        m_sensor.reset();
        m_peer.reset();
        m_session.reset();
        std::error_code ignored;
        platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
    }

    // Starts Sorvane3 in its working folder and waits until its window stands and both
    // cameras run. Check with ASSERT_NO_FATAL_FAILURE.
    void StartSensor() {
        {
            platform::testing::ScopedWorkingDirectory cwd(m_work);
            m_sensor = std::make_unique<platform::testing::ChildProcess>(
                SORVANE3_PROGRAM, std::vector<std::string>{}, m_dir / "sensor.log");
        }
        ASSERT_TRUE(m_sensor->Started());
        ASSERT_TRUE(WaitFor([&] { return (m_main = m_session->FindWindow(kMainTitle)) != 0; }))
            << "no window";
        ASSERT_TRUE(CamerasRun()) << "the cameras did not both open";
    }
    // The client's camera query answered with both cameras running.
    bool CamerasRun() {
        const std::size_t from = m_peer->MessageCount();
        const auto query = sim::client::SendRequest(
            {sim::client::PeerRequest::Mode::Send, SENSOR_CLIENT_MESSAGE, SENSOR_CAMERA_QUERY, 0},
            30s);
        return query.delivered && m_peer->WaitForCode(SENSOR_CAMERAS_OK, 30s, from).has_value();
    }

    // The lock prompt shown on the screen, or 0.
    unsigned long ShownPrompt() const {
        for (const unsigned long window : m_session->WindowsOfClass(kProgramClass))
            if (window != m_main && m_session->WindowName(window) == kPromptTitle &&
                m_session->WmState(window) == "Normal")
                return window;
        return 0;
    }
    // The operator restores the window, and the prompt asks.
    unsigned long RestoreToPrompt() {
        EXPECT_TRUE(m_session->Activate(m_main));
        unsigned long prompt = 0;
        EXPECT_TRUE(WaitFor([&] { return (prompt = ShownPrompt()) != 0; })) << "no prompt";
        return prompt;
    }
    void Answer(unsigned long prompt, const std::string& password,
                std::chrono::milliseconds limit = 30s) {
        ASSERT_TRUE(m_session->Activate(prompt));
        ASSERT_TRUE(WaitFor([&] { return m_session->ActiveWindow() == prompt; }));
        ASSERT_TRUE(m_session->Type(password));
        ASSERT_TRUE(m_session->Key("Return"));
        ASSERT_TRUE(WaitFor([&] { return ShownPrompt() == 0; }, limit)) << "the prompt stayed";
    }
    bool ShownAndActive() const {
        return m_session->WmState(m_main) == "Normal" && m_session->ActiveWindow() == m_main;
    }
    // "right" as the stored password, in a record of few rounds: a test that is not about the
    // first password is not held up by hashing one.
    void StoreCheapPassword() {
        std::ofstream(m_work / "pass.txt", std::ios::binary)
            << password::FormatRecord(*password::MakeRecord("right", 1));
    }
    // The password "right" unlocks: the stored one, or the first, which stores itself.
    void Unlock() {
        const unsigned long prompt = RestoreToPrompt();
        ASSERT_NE(prompt, 0u);
        const bool firstUse = !fs::exists(m_work / "pass.txt");
        ASSERT_NO_FATAL_FAILURE(Answer(prompt, "right", firstUse ? kFirstRecordLimit : 30s));
        ASSERT_TRUE(WaitFor([&] { return ShownAndActive(); })) << m_session->WmState(m_main);
        // The window takes its place once the window manager has framed it.
        ASSERT_TRUE(WaitFor([&] {
            const auto frame = m_session->FrameOf(m_main);
            return frame && frame->x == 0 && frame->y == 0 && frame->height == kScreenHeight;
        })) << "the window is not at the screen's origin, as high as the screen";
    }
    // The operator clicks "process": the golf client's file dialog, shown. Check with
    // ASSERT_NO_FATAL_FAILURE.
    void OpenFileDialog(unsigned long& files) {
        ASSERT_TRUE(m_session->Click(m_main, kProcessX, kProcessY));
        ASSERT_TRUE(WaitFor([&] {
            files = m_session->FindWindow(kFileDialogTitle);
            return files != 0 && m_session->WmState(files) == "Normal";
        })) << "no file dialog";
    }
    // Returns once the window has handled every input sent to it before: the file dialog of a
    // later click shows only then. The dialog is dismissed again, choosing nothing.
    void AwaitInputHandled() {
        unsigned long files = 0;
        ASSERT_NO_FATAL_FAILURE(OpenFileDialog(files));
        ASSERT_TRUE(m_session->Activate(files));
        ASSERT_TRUE(WaitFor([&] { return m_session->ActiveWindow() == files; }));
        ASSERT_TRUE(m_session->Key("Escape"));
        ASSERT_TRUE(WaitFor([&] { return m_session->FindWindow(kFileDialogTitle) == 0; }));
    }
    void KeepScreenshot(const std::string& name) {
        fs::create_directories(DESKTOP_PICTURES_DIR);
        const fs::path file = fs::path(DESKTOP_PICTURES_DIR) / (name + ".xwd");
        EXPECT_TRUE(m_session->Screenshot(file));
        EXPECT_GT(fs::file_size(file), 0u);
    }
    void RemoveSettings() {
        for (const char* file : {"setting_top.ini", "setting_top_side.ini"})
            fs::remove(m_work / file);
    }
    bool SettingsSaved() const {
        return fs::exists(m_work / "setting_top.ini") &&
               fs::exists(m_work / "setting_top_side.ini");
    }
    // The last lines the sensor wrote on its standard error, for a failure's message.
    std::string SensorLogEnd() const {
        const std::string log = platform::testing::ReadFile(m_dir / "sensor.log");
        return log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    }
    // The close path ran: the exit code 0, the single-instance lock free again.
    void ExpectClosedAndReleased() {
        const std::optional<int> exit = m_sensor->WaitFor(kSensorEndLimit);
        ASSERT_TRUE(exit) << "the sensor did not end";
        EXPECT_EQ(*exit, 0) << SensorLogEnd();
        std::error_code error;
        EXPECT_TRUE(platform::InstanceLock::Acquire(program_names::kSensorMutex, error))
            << error.message();
    }

    platform::testing::TempDir m_dir{"desktop"};
    const fs::path m_work = m_dir / "work";
    const fs::path m_runtime = m_dir / "runtime";
    ScopedEnv m_runtimeVariable{"XDG_RUNTIME_DIR", m_runtime.c_str()};
    ScopedEnv m_windows{"SORVANE_WINDOW_DIR", (m_dir / "windows").c_str()};
    ScopedEnv m_registry{"OCELLAN_REGISTRY_DIR", (m_dir / "registry").c_str()};
    ScopedEnv m_shm{"SORVANE_SHM_SUFFIX", platform::testing::UniqueShmSuffix().c_str()};
    ScopedEnv m_noRealtime{"SORVANE_NO_REALTIME", "1"};
    ScopedEnv m_bus{"OCELLAN_USB", "sim"};
    ScopedEnv m_rig{"OCELLAN_SIM_RIG", RESTING_BALL_SCRIPT};
    ScopedEnv m_truth{"OCELLAN_SIM_RIG_TRUTH", (m_dir / "truth.jsonl").c_str()};
    // The sensor's window on the desktop, not offscreen.
    ScopedEnv m_platform{"QT_QPA_PLATFORM", nullptr};
    ScopedEnv m_leaks{"ASAN_OPTIONS", WithoutLeakChecks().c_str()};
    std::unique_ptr<Session> m_session;
    std::unique_ptr<sim::client::GolfClientPeer> m_peer;
    std::unique_ptr<platform::testing::ChildProcess> m_sensor;
    unsigned long m_main = 0;
};

TEST_F(DesktopTest, TheRightPasswordBringsTheWholeWindowBackOnceOnTheScreen) {
    ASSERT_NO_FATAL_FAILURE(StartSensor());
    EXPECT_EQ(m_session->WmState(m_main), "Iconic") << "the window starts minimised";
    ASSERT_NO_FATAL_FAILURE(Unlock());
    KeepScreenshot("restored");
    EXPECT_TRUE(password::ParseRecord(platform::testing::ReadFile(m_work / "pass.txt")))
        << "the first password is stored as a record";

    // The whole window, frame included, at the screen's origin and as high as the screen.
    const auto frame = m_session->FrameOf(m_main);
    const auto client = m_session->ClientOf(m_main);
    ASSERT_TRUE(frame && client);
    EXPECT_EQ(frame->x, 0);
    EXPECT_EQ(frame->y, 0);
    EXPECT_EQ(frame->height, kScreenHeight);
    EXPECT_LE(frame->x + frame->width, kScreenWidth);
    EXPECT_LE(client->y + client->height, kScreenHeight) << "the bottom rows are on the screen";
    EXPECT_GT(client->y, 0) << "a frame with a title bar";

    // Once: after a round trip through the window's loop it is still shown, with no prompt.
    ASSERT_TRUE(CamerasRun());
    EXPECT_TRUE(ShownAndActive());
    EXPECT_EQ(ShownPrompt(), 0u);

    // No icon of the minimised window between the panels, where it is drawn centred, above the
    // "Sensor Info" field: the window's face alone, as beside panel 1.
    const int iconX = (client->width - 32 + 1) / 2, iconY = (client->height - 32 + 1) / 2;
    EXPECT_TRUE(WaitFor([&] {
        const auto screen = m_session->ScreenPixels();
        if (!screen) return false;
        const std::uint32_t face = screen->Pixel(client->x + 5, client->y + 5);
        for (int y = iconY; y < iconY + 20; ++y)
            for (int x = iconX; x < iconX + 32; ++x)
                if (screen->Pixel(client->x + x, client->y + y) != face) return false;
        return true;
    })) << "the icon stands between the panels";
}

TEST_F(DesktopTest, AWindowTheOperatorMovedStaysThereWhenTheFocusComesAndGoes) {
    StoreCheapPassword();
    ASSERT_NO_FATAL_FAILURE(StartSensor());
    ASSERT_NO_FATAL_FAILURE(Unlock());
    ASSERT_TRUE(m_session->Move(m_main, 200, 30));
    std::optional<desktop::ScreenRect> moved;
    ASSERT_TRUE(WaitFor([&] {
        moved = m_session->FrameOf(m_main);
        return moved && moved->x != 0 && moved->y != 0;
    })) << "the window manager did not move the window";
    // The file dialog takes the focus from the window and gives it back; the second one shows
    // only once the window has handled the first's return of the focus.
    ASSERT_NO_FATAL_FAILURE(AwaitInputHandled());
    ASSERT_TRUE(WaitFor([&] { return m_session->ActiveWindow() == m_main; }));
    ASSERT_NO_FATAL_FAILURE(AwaitInputHandled());
    const auto frame = m_session->FrameOf(m_main);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, moved->x) << "the window went back to the screen's origin";
    EXPECT_EQ(frame->y, moved->y);
}

TEST_F(DesktopTest, AWrongPasswordLeavesTheWindowMinimisedAndTheNextRestoreAsksAgain) {
    // An older password file: the password itself.
    std::ofstream(m_work / "pass.txt", std::ios::binary) << "right";
    ASSERT_NO_FATAL_FAILURE(StartSensor());
    const unsigned long prompt = RestoreToPrompt();
    ASSERT_NE(prompt, 0u);
    ASSERT_NO_FATAL_FAILURE(Answer(prompt, "wrong"));
    ASSERT_TRUE(CamerasRun());
    EXPECT_EQ(m_session->WmState(m_main), "Iconic");

    const unsigned long again = RestoreToPrompt();
    ASSERT_NE(again, 0u);
    EXPECT_EQ(m_session->WmState(m_main), "Iconic") << "the prompt asks over the minimised window";
    ASSERT_TRUE(m_session->Key("Escape"));
    ASSERT_TRUE(WaitFor([&] { return ShownPrompt() == 0; }));
    ASSERT_TRUE(CamerasRun());
    EXPECT_EQ(m_session->WmState(m_main), "Iconic");
}

TEST_F(DesktopTest, TheClientsCloseWhileTheFileDialogIsOpenEndsTheProgram) {
    StoreCheapPassword();
    ASSERT_NO_FATAL_FAILURE(StartSensor());
    ASSERT_NO_FATAL_FAILURE(Unlock());
    RemoveSettings();
    unsigned long files = 0;
    ASSERT_NO_FATAL_FAILURE(OpenFileDialog(files));
    ASSERT_TRUE(sim::client::SendRequest(
                    {sim::client::PeerRequest::Mode::Post, SENSOR_CLIENT_MESSAGE, SENSOR_CLOSE, 0})
                    .delivered);
    ASSERT_NO_FATAL_FAILURE(ExpectClosedAndReleased());
    EXPECT_TRUE(SettingsSaved());
    EXPECT_FALSE(fs::exists(m_work / "process.txt"));
}

class DesktopCheckViewTest : public DesktopTest,
                             public testing::WithParamInterface<CheckViewButtons> {};

TEST_P(DesktopCheckViewTest, TheCheckViewStandsAboveTheWindowAndHandsTheCameraBackOnClose) {
    const CheckViewButtons& buttons = GetParam();
    StoreCheapPassword();
    ASSERT_NO_FATAL_FAILURE(StartSensor());
    ASSERT_NO_FATAL_FAILURE(Unlock());
    const auto client = m_session->ClientOf(m_main);
    ASSERT_TRUE(client);
    // Where a click lands on the window itself, not on its frame or off the screen.
    EXPECT_LT(buttons.viewPopup.y, client->height);
    EXPECT_LE(client->y + buttons.viewPopup.y, kScreenHeight);
    ASSERT_TRUE(m_session->Click(m_main, buttons.checkLight.x, buttons.checkLight.y));
    unsigned long view = 0;
    // The button shows once the mode has switched: clicked until the view comes.
    ASSERT_TRUE(WaitFor([&] {
        view = m_session->FindWindow(kCheckViewTitle);
        if (view != 0 && m_session->WmState(view) == "Normal") return true;
        m_session->Click(m_main, buttons.viewPopup.x, buttons.viewPopup.y);
        return false;
    })) << "no check view";
    const std::vector<unsigned long> stack = m_session->Stacking();
    const auto mainAt = std::find(stack.begin(), stack.end(), m_main);
    const auto viewAt = std::find(stack.begin(), stack.end(), view);
    ASSERT_TRUE(mainAt != stack.end() && viewAt != stack.end());
    EXPECT_GT(viewAt, mainAt) << "the view stands above the main window";
    KeepScreenshot(std::string("check-view-") + buttons.name);

    ASSERT_TRUE(m_session->Activate(view));
    ASSERT_TRUE(WaitFor([&] { return m_session->ActiveWindow() == view; }));
    ASSERT_TRUE(m_session->Key("Escape"));
    ASSERT_TRUE(WaitFor([&] { return m_session->FindWindow(kCheckViewTitle) == 0; }));
    // Handed back: both cameras stream for the main window again, which stays unlocked.
    EXPECT_TRUE(CamerasRun());
    EXPECT_EQ(m_session->WmState(m_main), "Normal");
    EXPECT_EQ(ShownPrompt(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EachPanel, DesktopCheckViewTest,
                         testing::Values(kPanel1CheckView, kPanel2CheckView),
                         [](const testing::TestParamInfo<CheckViewButtons>& panel) {
                             return std::string(panel.param.name);
                         });

// The lower check points where an operator puts them on the tee's mat, at the foot of panel
// 2's region and at its right edge: each one's label stands whole in the panel's last rows,
// moved up and in, where the screen shows it in white over the dark mat.
TEST_F(DesktopTest, TheLowerCheckPointsLabelsStandInsideTheirPanel) {
    const ClientPoint lower[] = {{20, 270}, {100, 298}, {200, 298}, {298, 298}};
    std::vector<platform::profile::Entry> points;
    for (int i = 0; i < 4; ++i) {
        points.push_back({"zigArea", "x" + std::to_string(i), std::to_string(lower[i].x)});
        points.push_back({"zigArea", "y" + std::to_string(i), std::to_string(lower[i].y)});
    }
    ASSERT_TRUE(platform::profile::Write(m_work / "setting_top_side.ini", points));
    StoreCheapPassword();
    ASSERT_NO_FATAL_FAILURE(StartSensor());
    ASSERT_NO_FATAL_FAILURE(Unlock());
    const auto client = m_session->ClientOf(m_main);
    ASSERT_TRUE(client);
    ASSERT_TRUE(
        m_session->Click(m_main, kPanel2CheckView.checkLight.x, kPanel2CheckView.checkLight.y));
    const ClientPoint panel{kPanel1Left, 410};
    constexpr int kSize = 320;
    constexpr int kLabelRows = 20;
    constexpr int kLabelWidth = 70;
    // A text's pixels: white, or nearly where its edges are smoothed; the mat and its lights
    // are far darker.
    const auto textPixels = [&](const desktop::ScreenImage& screen, int left, int top, int right,
                                int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const std::uint32_t v =
                    screen.Pixel(client->x + panel.x + x, client->y + panel.y + y);
                count += std::min({v >> 16, (v >> 8) & 0xFF, v & 0xFF}) >= 0xD0;
            }
        }
        return count;
    };
    std::optional<desktop::ScreenImage> screen;
    const auto labelled = [&] {
        screen = m_session->ScreenPixels();
        if (!screen) return false;
        for (const int i : {1, 2, 3}) {
            const int left = std::min(lower[i].x, kSize - kLabelWidth);
            if (textPixels(*screen, left, kSize - kLabelRows, left + kLabelWidth, kSize) < 10)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(WaitFor(labelled)) << "a lower point's label is not whole in the panel";
    KeepScreenshot("lower-check-points");
}

class DesktopSignalTest : public DesktopTest, public testing::WithParamInterface<int> {};

TEST_P(DesktopSignalTest, ASignalClosesTheProgramAsTheCloseBoxDoesKeepingWhatTheOperatorSet) {
    // On the putter, which "putter.txt" brought back.
    std::ofstream(m_work / "putter.txt").flush();
    StoreCheapPassword();
    ASSERT_NO_FATAL_FAILURE(StartSensor());
    ASSERT_NO_FATAL_FAILURE(Unlock());
    // The operator drags the putter's club area on panel 1: held by the camera alone until
    // its settings are next saved.
    ASSERT_TRUE(m_session->Click(m_main, kClubAreaX, kClubAreaY));
    const auto& area = kDraggedArea;
    ASSERT_TRUE(m_session->Drag(m_main, kPanel1Left + area.x, kPanel1Top + area.y,
                                kPanel1Left + area.x + area.width,
                                kPanel1Top + area.y + area.height));
    ASSERT_NO_FATAL_FAILURE(AwaitInputHandled());
    RemoveSettings();
    ASSERT_TRUE(m_sensor->Signal(GetParam()));
    ASSERT_NO_FATAL_FAILURE(ExpectClosedAndReleased());
    EXPECT_TRUE(SettingsSaved()) << "the settings are saved on the way out";
    const auto top = platform::profile::Snapshot::Load(m_work / "setting_top.ini");
    for (const auto& [key, dragged] :
         {std::pair{"x", area.x}, std::pair{"y", area.y}, std::pair{"width", area.width},
          std::pair{"height", area.height}})
        EXPECT_EQ(top.ReadInt("putterArea", key, -1), dragged) << key;
    EXPECT_FALSE(fs::exists(m_work / "putter.txt"));
}

INSTANTIATE_TEST_SUITE_P(EachSignal, DesktopSignalTest, testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace
