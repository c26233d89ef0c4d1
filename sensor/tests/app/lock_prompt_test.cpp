// The window lock on the fake toolkit, in a working folder of its own: the main window's lock
// message runs the password prompt, and what each kind of "pass.txt" and each answer leaves
// of the window and the file. Records the test writes itself use one iteration.
#include "app/pass_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/password_record.h"
#include "app/sorvane_dlg.h"
#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "platform/ui/fake_toolkit.h"
#include "quiet_host.h"

namespace {

namespace ui = platform::ui;
namespace stdfs = std::filesystem;
using camera_test::CameraFixture;
using dlg131::kPassword;

class LockPromptTest : public CameraFixture {
  protected:
    LockPromptTest() {
        fake_camera::Library::Get().Reset({});
        EXPECT_TRUE(m_dialog.Create());
        m_window = m_toolkit.Find(m_dialog);
    }
    ~LockPromptTest() override {
        if (m_window->Open()) m_window->ClickCloseBox();
    }

    // A lock message, from any sender, with `script` as the prompt's user.
    void Lock(std::function<void(ui::FakeWindow&)> script) {
        ASSERT_TRUE(m_dialog.PostAppMessage(SENSOR_LOCK_WINDOW, 0, 0));
        RunPrompt(std::move(script));
    }
    // The prompt of the lock message waiting in the window's posts.
    void RunPrompt(std::function<void(ui::FakeWindow&)> script) {
        m_toolkit.OnNextModal(std::move(script));
        m_window->RunPosted();
        EXPECT_EQ(m_toolkit.ScriptsLeft(), 0u) << "no prompt ran";
        EXPECT_EQ(g_pPassDlg, nullptr) << "every way of closing releases the prompt";
    }
    // A lock answered with `typed` and Confirm: whether the window came back.
    bool Answer(const std::string& typed) {
        Lock([&](ui::FakeWindow& prompt) {
            EXPECT_TRUE(prompt.Type(kPassword, typed));
            EXPECT_TRUE(prompt.Click(ui::kIdOk));
            EXPECT_TRUE(prompt.Owner().Ended());
            EXPECT_EQ(prompt.Owner().Result(), ui::kIdOk);
            EXPECT_EQ(prompt.Text(kPassword), "") << "the typed text does not stay behind";
        });
        return !m_window->Minimised();
    }
    std::string CheapRecord(std::string_view password) const {
        return password::FormatRecord(*password::MakeRecord(password, 1));
    }

    ScopedRelauncherProgram m_noRelauncher{m_dir / "no-relauncher"};
    QuietHost m_host;
    ui::FakeToolkit m_toolkit;
    CSorvaneDlg m_dialog{m_toolkit, m_host};
    ui::FakeWindow* m_window = nullptr;
};

TEST_F(LockPromptTest, ThePromptKeepsItselfInFrontAndClosesAfter20sWithTheWindowLocked) {
    ASSERT_TRUE(m_window->UserRestore());  // an activation starts the lock
    EXPECT_TRUE(m_dialog.m_lockHandled);
    RunPrompt([&](ui::FakeWindow& prompt) {
        EXPECT_TRUE(m_window->Minimised());
        EXPECT_EQ(g_pPassDlg, &prompt.Owner());
        EXPECT_EQ(prompt.Parent(), m_window);
        EXPECT_EQ(prompt.Caption(), "");
        EXPECT_FALSE(prompt.ClickCloseBox()) << "no caption, no close box";
        EXPECT_TRUE(prompt.AlwaysOnTop());
        EXPECT_EQ(prompt.KindOf(kPassword), ui::ControlKind::PasswordEdit);
        EXPECT_EQ(prompt.Text(ui::kIdOk), "Confirm");
        EXPECT_EQ(prompt.Text(ui::kIdCancel), "Cancel");
        EXPECT_EQ(prompt.TimerPeriod(LOCK_CLOSE_TIMER), 20000);
        EXPECT_EQ(prompt.TimerPeriod(LOCK_FOCUS_TIMER), 1000);
        // Confirm without a password does nothing.
        EXPECT_TRUE(prompt.PressEnter());
        EXPECT_FALSE(prompt.Owner().Ended());
        // Every second: in front, the edit focused.
        EXPECT_TRUE(prompt.UserDeactivate());
        EXPECT_TRUE(prompt.FireTimer(LOCK_FOCUS_TIMER));
        EXPECT_TRUE(prompt.Active());
        EXPECT_EQ(prompt.Focused(), kPassword);
        // The 20 s close comes all the same, once.
        EXPECT_TRUE(prompt.FireTimer(LOCK_CLOSE_TIMER));
        EXPECT_FALSE(prompt.TimerArmed(LOCK_CLOSE_TIMER));
        prompt.RunPosted();
        EXPECT_TRUE(prompt.Owner().Ended());
        EXPECT_EQ(prompt.Owner().Result(), ui::kIdCancel);
    });
    EXPECT_TRUE(m_window->Minimised());
    EXPECT_FALSE(stdfs::exists(Path(PASSWORD_FILE))) << "no password was set";

    // Restored again by the user: the lock starts again, and Escape leaves it locked.
    ASSERT_TRUE(m_window->UserRestore());
    RunPrompt([](ui::FakeWindow& prompt) { EXPECT_TRUE(prompt.PressEscape()); });
    EXPECT_TRUE(m_window->Minimised());
}

TEST_F(LockPromptTest, CancelLeavesTheWindowMinimisedAndLockedWhateverWasTyped) {
    const std::string record = CheapRecord("secret");
    WriteText(PASSWORD_FILE, record);
    // Nothing typed, a wrong password, and the right one: Cancel takes none of them, and each
    // restore after it asks again.
    for (const char* typed : {"", "wrong", "secret"}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(m_window->UserRestore());  // an activation starts the lock
        RunPrompt([&](ui::FakeWindow& prompt) {
            EXPECT_TRUE(prompt.Type(kPassword, typed));
            EXPECT_TRUE(prompt.Click(ui::kIdCancel));
            EXPECT_TRUE(prompt.Owner().Ended());
            EXPECT_EQ(prompt.Owner().Result(), ui::kIdCancel);
        });
        EXPECT_TRUE(m_window->Minimised());
        EXPECT_FALSE(m_dialog.m_lockHandled) << "ready to lock again";
        EXPECT_EQ(ReadText(PASSWORD_FILE), record);
    }
}

TEST_F(LockPromptTest, TheFirstPasswordIsStoredAsARecordAndUnlocks) {
    EXPECT_TRUE(Answer("first of all"));
    const std::string text = ReadText(PASSWORD_FILE);
    const auto record = password::ParseRecord(text);
    ASSERT_TRUE(record) << text;
    EXPECT_EQ(record->iterations, password::kIterations);
    EXPECT_EQ(stdfs::status(Path(PASSWORD_FILE)).permissions(),
              stdfs::perms::owner_read | stdfs::perms::owner_write);
    EXPECT_TRUE(m_dialog.m_lockHandled) << "restored, the window does not lock itself again";
    EXPECT_FALSE(m_log.Contains("first of all"));
    // From now on that one alone unlocks (the record is replaced by a cheap one of it).
    WriteText(PASSWORD_FILE, CheapRecord("first of all"));
    EXPECT_FALSE(Answer("second"));
    EXPECT_TRUE(Answer("first of all"));
}

TEST_F(LockPromptTest, TheRightPasswordRestoresTheWindowOnceThePromptHasGone) {
    Lock([&](ui::FakeWindow& prompt) {
        EXPECT_TRUE(prompt.Type(kPassword, "first of all"));
        EXPECT_TRUE(prompt.Click(ui::kIdOk));
        // A window manager would not bring the window back while the modal prompt is shown.
        EXPECT_TRUE(m_window->Minimised());
    });
    EXPECT_FALSE(m_window->Minimised());
    EXPECT_TRUE(m_window->Active());
    EXPECT_TRUE(m_dialog.m_lockHandled);
}

TEST_F(LockPromptTest, EachKindOfPasswordFileUnlocksOnlyWithItsPassword) {
    const std::string record = CheapRecord("secret");
    const std::string garbage = "pbkdf2-sha256$1$nothex$";
    struct Case {
        const char* what;
        std::string contents;
        std::string typed;
        bool unlocks;
        bool fileKept;
    };
    const Case cases[] = {
        {"record, right", record, "secret", true, true},
        {"record, wrong", record, "Secret", false, true},
        {"old plain file, wrong", "hunter2", "hunter", false, true},
        {"not a record, wrong", garbage, "secret", false, true},
        {"not a record, its own text", garbage, garbage, true, false},
        {"old plain file, right", "hunter2", "hunter2", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(PASSWORD_FILE, c.contents);
        EXPECT_EQ(Answer(c.typed), c.unlocks);
        if (c.fileKept) {
            EXPECT_EQ(ReadText(PASSWORD_FILE), c.contents);
        } else {
            const auto upgraded = password::ParseRecord(ReadText(PASSWORD_FILE));
            ASSERT_TRUE(upgraded) << "the plain password is now a record";
        }
    }
    // A "pass.txt" that cannot be read is a wrong password, and never replaced.
    stdfs::remove(Path(PASSWORD_FILE));
    stdfs::create_directory(Path(PASSWORD_FILE));
    EXPECT_FALSE(Answer("anything"));
    EXPECT_TRUE(stdfs::is_directory(Path(PASSWORD_FILE)));
}

TEST_F(LockPromptTest, MoreLockMessagesBringTheOpenPromptToTheFront) {
    Lock([&](ui::FakeWindow& prompt) {
        EXPECT_TRUE(prompt.UserDeactivate());
        for (int k = 0; k < 5; ++k) ASSERT_TRUE(m_dialog.PostAppMessage(SENSOR_LOCK_WINDOW, 0, 0));
        m_toolkit.RunPosted();
        EXPECT_EQ(m_toolkit.UnscriptedModals(), 0u) << "one prompt";
        EXPECT_TRUE(prompt.Active());
        EXPECT_EQ(g_pPassDlg, &prompt.Owner());
        // The golf client's close request ends the prompt first, then the window.
        ASSERT_TRUE(m_dialog.PostAppMessage(SENSOR_CLIENT_MESSAGE, SENSOR_CLOSE, 0));
        m_toolkit.RunPosted();
        EXPECT_TRUE(prompt.Owner().Ended());
        EXPECT_TRUE(m_dialog.Ended());
    });
    EXPECT_EQ(m_toolkit.UnscriptedModals(), 0u);
}

}  // namespace
