#include "app/sorvane_app.h"

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/process.h"
#include "platform/shared_memory.h"
#include "platform/testing/child_process.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_env.h"
#include "platform/winmsg.h"
#include "program_names.h"
#include "sorvane/client_link.h"

namespace stdfs = std::filesystem;

namespace pt = platform::testing;
using platform::testing::ChildProcess;
using platform::testing::Eventually;
using platform::testing::ReadFile;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;

namespace {

// Reads the whole file again on every call, so a poll inside Eventually sees lines a running child
// has appended since the last look.
std::vector<std::string> Lines(const stdfs::path& record) {
    std::istringstream in(ReadFile(record));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Matches whole lines only, so "close asked" and "closed" stay distinct, and "end" is not found
// inside "ended".
bool Has(const stdfs::path& record, const std::string& line) {
    auto lines = Lines(record);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SorvaneAppTest : public testing::Test {
  protected:
    stdfs::path Record(const std::string& name) const { return m_dir / (name + ".txt"); }

    TempDir m_dir;
    // Declared after m_dir, so it is built after m_dir and points at a folder that already exists;
    // ScopedEnv restores the variable when the fixture ends.
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.Path().c_str()};
};

// A dialog whose modal run is a function of the test.
class CTestDialog final : public ISorvaneMainDialog {
  public:
    explicit CTestDialog(std::function<void()> run) : m_run(std::move(run)) {}
    int DoModal() override {
        m_run();
        return 0;
    }
    // Refuses the close, and DoModal returns 0, so the in-process test depends only on the
    // function passed in.
    bool RequestClose() override { return false; }

  private:
    std::function<void()> m_run;
};

}  // namespace

TEST_F(SorvaneAppTest, ASecondInstanceEndsWithCodeZeroBeforeAnyWindow) {
    const stdfs::path release = m_dir / "release";
    ChildProcess first(SORVANE3_STANDIN, {Record("first").string(), "hold", release.string()});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(Eventually([&] { return Has(Record("first"), "dialog"); }));

    const stdfs::path said = m_dir / "stderr.txt";
    EXPECT_EQ(pt::Run(SORVANE3_STANDIN, {Record("second").string(), "quick"}, said), 0);
    EXPECT_EQ(ReadFile(said), "") << "another instance running is no fault to report";
    // "argc=3" is the program name plus the record and the mode. A second instance must stop after
    // the four start-up lines, before "dialog" or "end".
    EXPECT_EQ(Lines(Record("second")),
              (std::vector<std::string>{"start", "argc=3", "exe=" SORVANE3_STANDIN,
                                        "cwd=" + stdfs::current_path().string()}))
        << "the second instance must end inside its start-up, without a dialog";
    EXPECT_EQ(pt::Run(SORVANE3_PROGRAM, {}), 0);  // the real program too

    std::ofstream(release).put('x');
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_TRUE(Has(Record("first"), "end"));

    // Once the first has ended, the next start takes the mutex at once.
    EXPECT_EQ(pt::Run(SORVANE3_STANDIN, {Record("third").string(), "quick"}), 0);
    EXPECT_TRUE(Has(Record("third"), "dialog"));
}

TEST_F(SorvaneAppTest, ARefusedRuntimeDirectoryEndsWithCodeZeroAndSaysWhy) {
    const stdfs::path runtime = m_dir / "runtime";
    stdfs::create_directory(runtime);
    // perms::all gives mode 0777, which the start-up must refuse and report in the text checked
    // below.
    stdfs::permissions(runtime, stdfs::perms::all);
    ScopedEnv refused("XDG_RUNTIME_DIR", runtime.c_str());
    const stdfs::path said = m_dir / "stderr.txt";
    const std::string why = "the runtime directory " + runtime.string() +
                            " is open to group or other users (mode 0777)";

    EXPECT_EQ(pt::Run(SORVANE3_STANDIN, {Record("refused").string(), "quick"}, said), 0);
    EXPECT_FALSE(Has(Record("refused"), "dialog"));
    std::string text = ReadFile(said);
    // rfind from position 0 returns 0 only when the text begins with "Sorvane3: ".
    EXPECT_EQ(text.rfind("Sorvane3: ", 0), 0u) << text;
    EXPECT_NE(text.find(why), std::string::npos) << text;

    EXPECT_EQ(pt::Run(SORVANE3_PROGRAM, {}, said), 0);  // the real program too
    text = ReadFile(said);
    EXPECT_NE(text.find("Sorvane3: "), std::string::npos) << text;
    EXPECT_NE(text.find(why), std::string::npos) << text;
}

// In spawn mode the parent ends right after it starts the child, and the child keeps waiting for
// the release file. If the lock had passed to the child, the "next" start would never reach its
// dialog.
TEST_F(SorvaneAppTest, AProgramItStartedDoesNotKeepTheMutex) {
    const stdfs::path release = m_dir / "release";
    EXPECT_EQ(pt::Run(SORVANE3_STANDIN,
                      {Record("parent").string(), "spawn", SORVANE3_STANDIN, release.string()}),
              0);
    ASSERT_TRUE(Eventually([&] { return Has(m_dir / "parent.txt.child", "idle"); }));
    // The child still runs (it waits for the release file) while a new instance starts.
    EXPECT_EQ(pt::Run(SORVANE3_STANDIN, {Record("next").string(), "quick"}), 0);
    EXPECT_TRUE(Has(Record("next"), "dialog"));
    std::ofstream(release).put('x');
    EXPECT_TRUE(Eventually([&] { return Has(m_dir / "parent.txt.child", "released"); }));
}

TEST_F(SorvaneAppTest, NumbersStayInTheCLocaleUnderACommaLocale) {
    // The test must be able to fail: the comma locale exists and prints a comma.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not installed";
    char comma[32];
    std::snprintf(comma, sizeof comma, "%f", 1.5);
    // The locale goes back to "C" before the assert, so a failing comparison does not leave this
    // test process printing commas.
    std::setlocale(LC_ALL, "C");
    ASSERT_STREQ(comma, "1,500000");

    ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(pt::Run(SORVANE3_STANDIN, {Record("locale").string(), "quick"}), 0);
    EXPECT_TRUE(Has(Record("locale"), "numeric=1.500000")) << ReadFile(Record("locale"));
}

TEST_F(SorvaneAppTest, WithoutAnyDisplayTheWindowRunsOffscreen) {
    ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(pt::Run(SORVANE3_STANDIN, {Record("headless").string(), "quick"}), 0);
    EXPECT_TRUE(Has(Record("headless"), "dialog")) << ReadFile(Record("headless"));
    EXPECT_TRUE(Has(Record("headless"), "end"));
}

TEST_F(SorvaneAppTest, InsideOneProcessTheMutexIsTakenFirstAndHeldAroundTheDialog) {
    int dialogs = 0;
    bool heldDuringDialog = false;
    std::vector<int> exits;
    // Exit codes are collected here instead of ending the test process. The first application must
    // not exit at all, and the refused second one exits once with 0.
    platform::process::ScopedExitHook hook([&](int code) { exits.push_back(code); });
    {
        CSorvaneApp app([&](platform::ui::Toolkit& toolkit) {
            EXPECT_TRUE(toolkit.OnUiThread()) << "dialogs are made on the toolkit's thread";
            ++dialogs;
            return std::make_unique<CTestDialog>([&] {
                CMutexT other;
                // A second CMutexT that cannot be created under the same name proves the lock is
                // held while DoModal runs.
                heldDuringDialog = !other.Create(program_names::kSensorMutex);
            });
        });
        int argc = 1;
        char name[] = "Sorvane3";
        char* argv[] = {name, nullptr};
        EXPECT_FALSE(app.InitInstance(argc, argv));
        EXPECT_EQ(dialogs, 1);
        EXPECT_TRUE(heldDuringDialog);
        EXPECT_TRUE(exits.empty());

        // A second application in the same process is refused before its dialog exists.
        CSorvaneApp second([&](platform::ui::Toolkit&) {
            ++dialogs;
            return std::make_unique<CTestDialog>([] {});
        });
        EXPECT_FALSE(second.InitInstance(argc, argv));
        EXPECT_EQ(exits, std::vector<int>{0});
        EXPECT_EQ(dialogs, 1);
    }
    // Both applications are destroyed at the closing brace above, so the name can be taken again
    // here.
    CMutexT after;  // released with the application object
    EXPECT_TRUE(after.Create(program_names::kSensorMutex));
}

namespace {

TEST(SorvaneProgramTest, TheClientsCloseRequestEndsItWithCodeZeroAndSettingsSaved) {
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path().c_str());
    ScopedEnv windows("SORVANE_WINDOW_DIR", (dir / "windows").c_str());
    ScopedEnv registry("OCELLAN_REGISTRY_DIR", (dir / "registry").c_str());
    // Taking the suffix from the temporary folder's name keeps this run's shared-memory names
    // apart from those of any other run.
    ScopedEnv shm("SORVANE_SHM_SUFFIX", ("-" + dir.Path().filename().string()).c_str());
    // The sensor makes the golf-client block under this test's suffix, and a block outlives the
    // program that made it: it goes with the test, after the sensor and while the suffix holds.
    struct RemoveClientBlock {
        ~RemoveClientBlock() {
            std::error_code ignored;
            platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
        }
    } removeClientBlock;
    ScopedEnv noRealtime("SORVANE_NO_REALTIME", "1");
    ScopedEnv bus("OCELLAN_USB", "sim");  // an empty bus: no camera opens
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    const stdfs::path work = dir / "work";
    stdfs::create_directories(work);
    // An empty putter.txt is made in the working folder; after the close path has run, it must be
    // gone.
    std::ofstream(work / "putter.txt").flush();
    pt::ScopedWorkingDirectory cwd(work);

    ChildProcess sensor(SORVANE3_PROGRAM, {}, dir / "stderr.txt");
    ASSERT_TRUE(sensor.Started());
    std::optional<platform::winmsg::WindowRef> window;
    ASSERT_TRUE(Eventually([&] {
        return (window = platform::winmsg::FindWindow("Sorvane")).has_value();
    })) << ReadFile(dir / "stderr.txt");
    // The request waits for the window's start-up; then the close path runs.
    ASSERT_TRUE(platform::winmsg::SendMessage(*window, 8024, 7112, 0).Answered());
    // Waits at most 30 seconds. An empty optional means the sensor had not ended, and any other
    // code would also fail.
    EXPECT_EQ(sensor.WaitFor(std::chrono::seconds(30)), std::optional<int>(0));
    EXPECT_FALSE(stdfs::exists(work / "putter.txt"));
    EXPECT_TRUE(stdfs::exists(work / "setting_top.ini"));
    EXPECT_TRUE(stdfs::exists(work / "setting_top_side.ini"));
}

}  // namespace

// The signals a logout, a shutdown, `kill` or Ctrl-C send: the dialog's own close, then the
// program's usual end with code 0.
class SorvaneAppSignalTest : public SorvaneAppTest, public testing::WithParamInterface<int> {};

TEST_P(SorvaneAppSignalTest, ASignalClosesTheDialogAndTheProgramEndsWithZero) {
    ChildProcess app(SORVANE3_STANDIN, {Record("signal").string(), "closable"});
    ASSERT_TRUE(app.Started());
    // In closable mode the dialog checks the close flag every 10 ms, for up to 6000 rounds, before
    // it records "closed".
    ASSERT_TRUE(Eventually([&] { return Has(Record("signal"), "dialog"); }));
    ASSERT_TRUE(app.Signal(GetParam()));
    EXPECT_EQ(app.Wait(), 0);
    // "end" as the last line shows that InitInstance returned normally and main finished after the
    // signal.
    EXPECT_EQ(Lines(Record("signal")).back(), "end");
    EXPECT_TRUE(Has(Record("signal"), "close asked"));
    EXPECT_TRUE(Has(Record("signal"), "closed"));
}

// The same test runs once for each of SIGTERM, SIGINT and SIGHUP.
INSTANTIATE_TEST_SUITE_P(EachSignal, SorvaneAppSignalTest,
                         testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST_F(SorvaneAppTest, ASecondSignalWhileTheCloseHangsEndsTheProgramAtOnce) {
    ChildProcess app(SORVANE3_STANDIN, {Record("hang").string(), "hang"});
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(Eventually([&] { return Has(Record("hang"), "dialog"); }));
    // In hang mode the first signal's close is recorded, but the modal run never ends it.
    ASSERT_TRUE(app.Signal(SIGTERM));
    ASSERT_TRUE(Eventually([&] { return Has(Record("hang"), "close asked"); }));
    ASSERT_TRUE(app.Signal(SIGTERM));
    // Wait returns -1 here because the second SIGTERM ended the child. The missing "end" line
    // shows main never resumed.
    EXPECT_EQ(app.Wait(), -1) << "ended by the signal";
    EXPECT_FALSE(Has(Record("hang"), "end"));
}
