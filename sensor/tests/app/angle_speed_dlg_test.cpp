// The angle-speed dialog on the fake toolkit, in a working folder of its own: what it shows of
// "vangle_adj.ini", what OK and every cancel leave in the file, and the main window's button
// that opens it.
#include "app/angle_speed_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/sorvane_dlg.h"
#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "handoff/vangle_adj.h"
#include "platform/ui/fake_toolkit.h"
#include "quiet_host.h"

namespace {

namespace ui = platform::ui;
using camera_test::CameraFixture;
using dlg135::kFirstEdit;
using dlg135::kMessage;

// The keys in the order the dialog writes them: its left column, then its right one.
constexpr const char* kKeysInOrder[] = {"1~",  "11~", "21~", "31~", "41~", "51~",
                                        "61~", "71~", "81~", "6~",  "16~", "26~",
                                        "36~", "46~", "56~", "66~", "76~", "86~"};

// Walks VANGLE_BANDS in order and returns kFirstEdit plus the index of the band whose key matches,
// so the tests rely on the edits' ids running consecutively in band order; a key no band has gives
// ui::kNoId.
int EditOfKey(const std::string& key) {
    for (int band = 0; band < VANGLE_BAND_COUNT; ++band)
        if (key == VANGLE_BANDS[static_cast<std::size_t>(band)].key) return kFirstEdit + band;
    return ui::kNoId;
}

// Each run builds a fresh CAngleSpeed with no parent. The script is queued with OnNextModal before
// DoModal so the fake toolkit can play it as the user once the modal loop starts, and the returned
// value is the id of the button that ended it.
class AngleSpeedTest : public CameraFixture {
  protected:
    // Runs the dialog with `script` as the user; its result.
    int Run(std::function<void(ui::FakeWindow&)> script) {
        CAngleSpeed dialog(m_toolkit, nullptr);
        m_toolkit.OnNextModal(std::move(script));
        return dialog.DoModal();
    }
    std::string File() const { return ReadText(VANGLE_ADJ_FILE); }

    ui::FakeToolkit m_toolkit;
};

// With no file every edit starts at "0". Text is stored exactly as typed, letters included, and
// the file lists all eighteen keys in kKeysInOrder order.
TEST_F(AngleSpeedTest, WithoutAFileEveryBandShowsZeroAndOkStoresAllOfThemAsTyped) {
    const int result = Run([](ui::FakeWindow& window) {
        EXPECT_EQ(window.Caption(), "Angle - Speed");
        for (int id = kFirstEdit; id < kFirstEdit + VANGLE_BAND_COUNT; ++id)
            EXPECT_EQ(window.Text(id), "0") << id;
        EXPECT_EQ(window.Text(ui::kIdOk), "확인");
        EXPECT_FALSE(window.Has(ui::kIdCancel));
        window.Type(EditOfKey("1~"), "-5");
        window.Type(EditOfKey("46~"), "abc");
        window.Type(EditOfKey("86~"), "12");
        window.Click(ui::kIdOk);
    });
    EXPECT_EQ(result, ui::kIdOk);
    std::string expected = "[vangle]\n";
    for (const char* key : kKeysInOrder) {
        const std::string k = key;
        expected += k + "=" +
                    (k == "1~"    ? "-5"
                     : k == "46~" ? "abc"
                     : k == "86~" ? "12"
                                  : "0") +
                    "\n";
    }
    EXPECT_EQ(File(), expected);
    // What the analysis then takes: the leading integer, 0 for letters.
    const VAngleAdjustments bands = ReadVAngleAdjustments(Path(VANGLE_ADJ_FILE));
    EXPECT_EQ(bands[0], -5);
    EXPECT_EQ(bands[9], 0);
    EXPECT_EQ(bands[17], 12);
}

TEST_F(AngleSpeedTest, TheLabelsNameEachBandBesideItsEdit) {
    const ui::DialogTemplate layout = AngleSpeedTemplate();
    // The row of "41~": the fifth of the left column.
    std::vector<std::string> row;
    for (std::size_t k = 0; k < layout.controls.size(); ++k) {
        if (layout.controls[k].id != EditOfKey("41~")) continue;
        // Taking k-6 through k+1 gives eight controls, with the edit seventh. Its empty text is
        // the "" in the expected row, and at least six controls are assumed to precede it.
        for (std::size_t j = k - 6; j <= k + 1; ++j) row.push_back(layout.controls[j].text);
    }
    EXPECT_EQ(row,
              (std::vector<std::string>{"Angle :", "41 ~ 45", "º", "=>", "Speed :", "+", "", "%"}));
    // Both lookups fall back to an empty Rect. Missing edits would then pass the y check but fail
    // the x one.
    const ui::Rect left = [&] {
        for (const auto& c : layout.controls)
            if (c.id == EditOfKey("81~")) return c.rect;
        return ui::Rect{};
    }();
    const ui::Rect right = [&] {
        for (const auto& c : layout.controls)
            if (c.id == EditOfKey("86~")) return c.rect;
        return ui::Rect{};
    }();
    EXPECT_EQ(left.y, right.y) << "86 ~ 90 beside 81 ~ 85";
    EXPECT_LT(left.x, right.x);
}

TEST_F(AngleSpeedTest, TheFileIsShownAndEveryCancelLeavesItAsItWas) {
    // The comment line, CRLF endings, padded value and foreign section make any rewrite show up.
    // The value " -3 " appears trimmed in its edit.
    const std::string original = "; bands\r\n[vangle]\r\n6~=7\r\n31~= -3 \r\n[other]\r\nx=1\r\n";
    WriteText(VANGLE_ADJ_FILE, original);
    // Both cancel routes run against the same file. "99" is typed into "6~" first, so a cancel
    // that saved anything would change the file.
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Escape");
        const int result = Run([&](ui::FakeWindow& window) {
            EXPECT_EQ(window.Text(EditOfKey("6~")), "7");
            EXPECT_EQ(window.Text(EditOfKey("31~")), "-3");
            EXPECT_EQ(window.Text(EditOfKey("1~")), "0");
            window.Type(EditOfKey("6~"), "99");
            EXPECT_TRUE(closeBox ? window.ClickCloseBox() : window.PressEscape());
        });
        EXPECT_EQ(result, ui::kIdCancel);
        EXPECT_EQ(File(), original);
    }
}

// The line break would smuggle a second [vangle] section with 1~=99 into the file. Enter is
// refused, the message names the band, focus returns to its edit and no file is created until the
// value is corrected.
TEST_F(AngleSpeedTest, AValueTheFileCannotHoldStoresNothingAndNamesItsField) {
    Run([&](ui::FakeWindow& window) {
        window.Type(EditOfKey("1~"), "4");
        window.Type(EditOfKey("31~"), "5\n[vangle]\n1~=99");
        window.PressEnter();
        EXPECT_FALSE(window.Owner().Ended());
        EXPECT_EQ(window.Text(kMessage), "Not saved: the speed of 31 ~ 35 holds a line break");
        EXPECT_EQ(window.Focused(), EditOfKey("31~"));
        EXPECT_FALSE(std::filesystem::exists(Path(VANGLE_ADJ_FILE)));
        window.Type(EditOfKey("31~"), "5");
        window.PressEnter();
        EXPECT_TRUE(window.Owner().Ended());
    });
    const VAngleAdjustments bands = ReadVAngleAdjustments(Path(VANGLE_ADJ_FILE));
    EXPECT_EQ(bands[0], 4);
    EXPECT_EQ(bands[6], 5);
    EXPECT_EQ(File().find("99"), std::string::npos);

    // A file that cannot be written keeps the dialog open too. A folder in its place is
    // neither read nor written, and the debug output says so.
    std::filesystem::remove(Path(VANGLE_ADJ_FILE));
    // A directory at the file's path makes both the read and the write fail. The log is cleared
    // just before so only this run's lines are searched.
    std::filesystem::create_directory(Path(VANGLE_ADJ_FILE));
    m_log.Clear();
    const int result = Run([](ui::FakeWindow& window) {
        window.PressEnter();
        EXPECT_EQ(window.Text(kMessage), "Not saved: vangle_adj.ini cannot be written");
        window.PressEscape();
    });
    EXPECT_EQ(result, ui::kIdCancel);
    for (const char* line : {"vangle_adj.ini - not readable (", "vangle_adj.ini - not written ("})
        EXPECT_NE(m_log.Text().find(line), std::string::npos) << line << "\n" << m_log.Text();
}

class AngleSpeedFromMainWindowTest : public CameraFixture {
  protected:
    // Points the relauncher at a path that does not exist in the test's own folder.
    ScopedRelauncherProgram m_noRelauncher{m_dir / "no-relauncher"};
    QuietHost m_host;
    ui::FakeToolkit m_toolkit;
    CSorvaneDlg m_dialog{m_toolkit, m_host};
};

TEST_F(AngleSpeedFromMainWindowTest, TheVAngleAdjButtonRunsItOverTheWindow) {
    // Empties the fake library, so the main window is created with no camera present.
    fake_camera::Library::Get().Reset({});
    ASSERT_TRUE(m_dialog.Create());
    ui::FakeWindow& window = *m_toolkit.Find(m_dialog);
    ASSERT_TRUE(window.UserRestore());  // its lock waits in the window's posts
    m_toolkit.OnNextModal([&](ui::FakeWindow& child) {
        EXPECT_EQ(child.Caption(), "Angle - Speed");
        EXPECT_EQ(child.Parent(), &window);
        // While the child runs, the main window reports it as its open angle-speed dialog. Once
        // the click returns the slot is empty again.
        EXPECT_NE(m_dialog.OpenChildDialog(ChildDialog::AngleSpeed), nullptr);
        child.Type(EditOfKey("16~"), "3");
        child.PressEnter();
    });
    EXPECT_TRUE(window.Click(dlg102::kVAngleAdj));
    // Zero means the queued script was the one that played the child dialog.
    EXPECT_EQ(m_toolkit.UnscriptedModals(), 0u);
    EXPECT_EQ(m_dialog.OpenChildDialog(ChildDialog::AngleSpeed), nullptr);
    // Index 3 is the "16~" band typed in the child, so Enter saved through the same file the
    // standalone dialog uses.
    EXPECT_EQ(ReadVAngleAdjustments(Path(VANGLE_ADJ_FILE))[3], 3);
    // Closes the main window here, inside the test, after the child dialog has already been
    // dismissed.
    window.ClickCloseBox();
}

}  // namespace
