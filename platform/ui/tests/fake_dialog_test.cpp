// The dialog layer's semantics, on the fake toolkit.
#include <gtest/gtest.h>

#include "platform/debug_log.h"
#include "platform/ui/fake_toolkit.h"
#include "test_dialog.h"

namespace platform::ui {
namespace {

using testing::kButton;
using testing::kCheck;
using testing::kDigits;
using testing::kEdit;
using testing::kFrame;
using testing::kLabel;
using testing::kList;
using testing::kOther;
using testing::kPassword;
using testing::kReadOnly;
using testing::kSpin;
using testing::RecordingDialog;
using testing::TestTemplate;
using Events = std::vector<std::string>;

// A modeless dialog on the fake, shown and driven event by event.
class FakeDialogTest : public ::testing::Test {
  protected:
    // Create builds and shows the modeless window. The ASSERT stops the test here when that fails,
    // before Window() dereferences the pointer Find returns.
    void SetUp() override { ASSERT_TRUE(dialog.Create()); }
    // Dereferences Find's result unchecked, so it needs a window that Create made. The later test
    // shows Find still answers for a dialog that has ended, so the fake's state stays readable.
    FakeWindow& Window() { return *toolkit.Find(dialog); }
    // Only what happened after the window was shown.
    Events Since(std::size_t start) const {
        // start is an earlier events.size(), so the events Create recorded ("init", "activate
        // active") drop out. It must not exceed the current size. The cast gives the iterator the
        // signed difference it adds.
        return Events(dialog.events.begin() + static_cast<std::ptrdiff_t>(start),
                      dialog.events.end());
    }

    debug_log::Capture log;
    // Members are built in declaration order and destroyed in reverse, so the toolkit outlives the
    // dialog that holds a reference to it.
    FakeToolkit toolkit;
    RecordingDialog dialog{toolkit};
};

TEST_F(FakeDialogTest, OnlyTheUsersChangesNotify) {
    // Taken after SetUp, so only the events from this test body are compared.
    const std::size_t start = dialog.events.size();
    // The program's changes: none of them notifies.
    dialog.SetCheck(kCheck, true);
    dialog.SetSelection(kList, 2);
    dialog.SetRange(kSpin, 1, 1000);
    dialog.SetPosition(kSpin, 210);
    dialog.SetText(kEdit, "typed by the program");
    EXPECT_EQ(Since(start), Events{});
    EXPECT_TRUE(Window().Checked(kCheck));
    // A list's text is its chosen entry: index 2 reads "Putter".
    EXPECT_EQ(Window().Text(kList), "Putter");
    EXPECT_EQ(Window().Position(kSpin), 210);

    // The user's: the check box has toggled when its handler runs, a choice of the entry
    // already chosen notifies again, and an up-down reports the position before the step.
    EXPECT_TRUE(Window().Click(kCheck));
    EXPECT_TRUE(Window().Click(kButton));
    EXPECT_TRUE(Window().Choose(kList, 2));
    EXPECT_TRUE(Window().Choose(kList, 0));
    // The report carries the position before the step: +1 from 210 reports "spin 210 1". The next
    // report, 211, shows that the step was applied, and after -1 the position is back at 210.
    EXPECT_TRUE(Window().Spin(kSpin, +1));
    EXPECT_TRUE(Window().Spin(kSpin, -1));
    EXPECT_EQ(Since(start), (Events{"clicked check off", "clicked button", "selected 2",
                                    "selected 0", "spin 210 1", "spin 211 -1"}));
    EXPECT_EQ(dialog.Position(kSpin), 210);
    // Every call above addressed a control of the right kind, so none was counted.
    EXPECT_EQ(toolkit.MisaddressedCalls(), 0u);
}

TEST_F(FakeDialogTest, AUserCannotUseWhatIsHiddenDisabledOrOfAnotherKind) {
    const std::size_t start = dialog.events.size();
    dialog.ShowControl(kButton, false);
    dialog.EnableControl(kCheck, false);
    struct Case {
        const char* what;
        std::function<bool(FakeWindow&)> act;
    };
    // Each act must return false, meaning the fake refused it. The list holds entries 0 to 2, an
    // up-down takes only steps of one, and 4242 is in no template.
    const Case cases[] = {
        {"hidden button", [](FakeWindow& w) { return w.Click(kButton); }},
        {"disabled check box", [](FakeWindow& w) { return w.Click(kCheck); }},
        {"click on a label", [](FakeWindow& w) { return w.Click(kLabel); }},
        {"click on a frame", [](FakeWindow& w) { return w.Click(kFrame); }},
        {"typing into a read-only field", [](FakeWindow& w) { return w.Type(kReadOnly, "x"); }},
        {"typing into a button", [](FakeWindow& w) { return w.Type(kOther, "x"); }},
        {"an entry beyond the list", [](FakeWindow& w) { return w.Choose(kList, 3); }},
        {"a step of two", [](FakeWindow& w) { return w.Spin(kSpin, 2); }},
        {"a control that does not exist", [](FakeWindow& w) { return w.Click(4242); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.act(Window()));
    }
    // The refused click changed no state either.
    EXPECT_FALSE(Window().Checked(kCheck));
    EXPECT_EQ(Since(start), Events{});

    // Shown and enabled again, both answer.
    dialog.ShowControl(kButton, true);
    dialog.EnableControl(kCheck, true);
    // The box is off after the refused clicks, so this click reports "on".
    EXPECT_TRUE(Window().Click(kButton));
    EXPECT_TRUE(Window().Click(kCheck));
    EXPECT_EQ(Since(start), (Events{"clicked button", "clicked check on"}));
}

TEST_F(FakeDialogTest, ControlStateByKind) {
    // Initial texts come from TestTemplate.
    EXPECT_EQ(dialog.Text(kEdit), "first");
    EXPECT_EQ(dialog.Text(kLabel), "label");
    EXPECT_EQ(dialog.Text(kFrame), "group");
    EXPECT_EQ(dialog.Selection(kList), -1) << "a list starts with nothing chosen";
    EXPECT_EQ(dialog.Text(kList), "");

    dialog.SetText(kLabel, "Speed :");
    dialog.SetText(kButton, "apply");
    EXPECT_EQ(dialog.Text(kLabel), "Speed :");
    EXPECT_EQ(Window().Text(kButton), "apply");

    // Any index outside the list chooses none, as a value the program does not know.
    for (int index : {1, 5, -1, 3}) {
        dialog.SetSelection(kList, 1);
        dialog.SetSelection(kList, index);
        EXPECT_EQ(dialog.Selection(kList), index == 1 ? 1 : -1) << index;
    }
    dialog.SetSelection(kList, 1);
    EXPECT_EQ(dialog.Text(kList), "Iron");

    // The user types: digits-only fields keep the digits, the password field all of it.
    EXPECT_TRUE(Window().Type(kDigits, "12a3-"));
    EXPECT_TRUE(Window().Type(kPassword, "s3cr\xC3\xABt"));
    EXPECT_EQ(dialog.Text(kDigits), "123");
    EXPECT_EQ(dialog.Text(kPassword), "s3cr\xC3\xABt");
    // Typing focuses the control typed into, so the last one typed into holds the focus.
    EXPECT_EQ(Window().Focused(), kPassword);
    dialog.SetText(kDigits, "-5");  // the program is not held to the keyboard's rule
    EXPECT_EQ(dialog.Text(kDigits), "-5");

    // Up-downs keep their position in the range, whichever way round it is given.
    dialog.SetRange(kSpin, 1000, 1);
    // The range is stored low first.
    EXPECT_EQ(Window().Range(kSpin), (std::pair<int, int>{1, 1000}));
    // The position is pulled into the new range; here it lands on 1.
    EXPECT_EQ(dialog.Position(kSpin), 1);
    // 5000 is above the high end, so it is clamped to 1000.
    dialog.SetPosition(kSpin, 5000);
    EXPECT_EQ(dialog.Position(kSpin), 1000);

    dialog.MoveControl(kButton, {10, 20, 46, 20});
    EXPECT_EQ(dialog.ControlRect(kButton), (Rect{10, 20, 46, 20}));
    const Font info{"Arial", 13, 600};
    dialog.SetControlFont(kEdit, info);
    // The font reaches the backend unchanged.
    EXPECT_EQ(Window().FontOf(kEdit), info);
    dialog.SetFocus(kEdit);
    EXPECT_EQ(Window().Focused(), kEdit);
    EXPECT_EQ(toolkit.MisaddressedCalls(), 0u);
}

TEST_F(FakeDialogTest, MisaddressedAndOffThreadCallsDoNothingAndAreCounted) {
    // These five calls, plus the IsChecked read of an edit below, make the six counted
    // misaddressed calls. Selection of a list is a valid read.
    dialog.SetCheck(kEdit, true);     // an edit has no check state
    dialog.SetSelection(kCheck, 0);   // nor a check box a selection
    dialog.SetText(kList, "Iron");    // a list's text is its entry
    dialog.SetText(4242, "nobody");   // no such control
    dialog.SetText(kNoId, "nobody");  // unaddressed labels stay so
    EXPECT_FALSE(dialog.IsChecked(kEdit));
    EXPECT_EQ(dialog.Selection(kList), -1);
    EXPECT_EQ(toolkit.MisaddressedCalls(), 6u);

    // Calls from a thread other than the UI thread are counted and do nothing. The text stays
    // "first" and timer 1005 is never armed.
    std::thread([&] {
        dialog.SetText(kEdit, "from a capture thread");
        dialog.SetTimer(1005, 1000);
    }).join();
    EXPECT_EQ(toolkit.OffThreadCalls(), 2u);
    EXPECT_EQ(dialog.Text(kEdit), "first");
    EXPECT_FALSE(Window().TimerArmed(1005));
}

TEST_F(FakeDialogTest, TimersFireByHandAndReArmingReplaces) {
    dialog.SetTimer(1000, 250);
    dialog.SetTimer(1005, 1000);
    // Re-arming replaces the armed timer: 1005 appears once among the armed timers, while its
    // armings count reaches 2.
    dialog.SetTimer(1005, 1000);  // the restart of a one-shot check
    EXPECT_EQ(Window().ArmedTimers(), (std::vector<int>{1000, 1005}));
    EXPECT_EQ(Window().TimerArmings(1005), 2);
    EXPECT_EQ(Window().TimerPeriod(1000), 250);

    // A one-shot step stops itself; a stopped timer cannot fire.
    dialog.onTimer = [this](int id) {
        if (id == 1005) dialog.KillTimer(1005);
    };
    const std::size_t start = dialog.events.size();
    EXPECT_TRUE(Window().FireTimer(1005));
    EXPECT_FALSE(Window().FireTimer(1005));
    EXPECT_TRUE(Window().FireTimer(1000));
    EXPECT_TRUE(Window().FireTimer(1000));
    // 1011 was never armed, so it cannot fire.
    EXPECT_FALSE(Window().FireTimer(1011));
    EXPECT_EQ(Since(start), (Events{"timer 1005", "timer 1000", "timer 1000"}));

    // A re-arm inside its own step goes on with the new period.
    dialog.onTimer = [this](int id) { dialog.SetTimer(id, 1200); };
    dialog.SetTimer(1001, 1200);
    // One arming before the loop plus one in each of the 37 steps gives 38.
    for (int step = 0; step < 37; ++step) ASSERT_TRUE(Window().FireTimer(1001));
    EXPECT_EQ(Window().TimerArmings(1001), 38);

    // PostClose only queues the close. The window closes once RunPosted drains the queue, and the
    // ended window has no timers armed.
    dialog.PostClose();
    toolkit.RunPosted();
    EXPECT_FALSE(Window().Open());
    EXPECT_EQ(Window().ArmedTimers(), std::vector<int>{}) << "timers stop with the window";
}

TEST_F(FakeDialogTest, EveryWayOfClosingTakesOnePath) {
    struct Case {
        const char* way;
        std::function<bool(FakeWindow&)> act;
        const char* handler;
        int result;
    };
    const Case cases[] = {
        {"close box", [](FakeWindow& w) { return w.ClickCloseBox(); }, "cancel", kIdCancel},
        {"Escape", [](FakeWindow& w) { return w.PressEscape(); }, "cancel", kIdCancel},
        {"Enter", [](FakeWindow& w) { return w.PressEnter(); }, "ok", kIdOk},
        {"posted close", [](FakeWindow& w) { return w.Owner().PostClose() && w.RunPosted() == 1; },
         "cancel", kIdCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        // A fresh toolkit and dialog for each case, so one case's closed window cannot affect the
        // next.
        FakeToolkit fake;
        RecordingDialog d(fake);
        // A dialog that must stop things first does not end at once: it is asked again.
        d.okEnds = d.cancelEnds = false;
        // The script runs inside DoModal's run. The first act reaches the handler, which declines,
        // so the window stays open; once the flags allow ending, the same act ends the run.
        fake.OnNextModal([&](FakeWindow& w) {
            ASSERT_TRUE(c.act(w));
            EXPECT_TRUE(w.Open());
            EXPECT_FALSE(d.Ended());
            d.okEnds = d.cancelEnds = true;
            ASSERT_TRUE(c.act(w));
        });
        // The close box, Escape and a posted close give kIdCancel; Enter gives kIdOk.
        EXPECT_EQ(d.DoModal(), c.result);
        EXPECT_EQ(d.events.back(), c.handler);
        // The handler ran exactly twice: once declining and once ending.
        EXPECT_EQ(std::count(d.events.begin(), d.events.end(), c.handler), 2);
    }
}

TEST(FakeDialog, EnterClicksTheDefaultButtonOnlyWhenTheUserCouldClickIt) {
    FakeToolkit toolkit;
    RecordingDialog dialog(toolkit, nullptr, TestTemplate("Test", /*defaultOther=*/true));
    ASSERT_TRUE(dialog.Create());
    FakeWindow& window = *toolkit.Find(dialog);
    const std::size_t start = dialog.events.size();
    // With defaultOther the default button is kOther, so Enter clicks it.
    EXPECT_TRUE(window.PressEnter());
    dialog.EnableControl(kOther, false);
    // Once kOther is disabled, Enter is still accepted but clicks nothing and does not close: only
    // one click is recorded, and the window stays open.
    EXPECT_TRUE(window.PressEnter());
    EXPECT_EQ(
        Events(dialog.events.begin() + static_cast<std::ptrdiff_t>(start), dialog.events.end()),
        Events{"clicked other"});
    EXPECT_TRUE(window.Open());
}

TEST_F(FakeDialogTest, AModelessDialogEndedInAHandlerGoesOnceTheHandlerReturns) {
    bool windowDuringHandler = false;
    dialog.OnClicked(kButton, [this, &windowDuringHandler] {
        // EndDialog inside a handler ends the modeless dialog only after the handler returns.
        // HasWindow is still true at the line below.
        dialog.EndDialog(7);
        // The rest of the handler still runs against a living window.
        dialog.SetText(kEdit, "last words");
        windowDuringHandler = dialog.HasWindow();
    });
    dialog.SetTimer(1000, 250);
    // Queued before the end and never run: ending drops pending posts.
    dialog.Post([this] { dialog.Record("posted before the end"); });
    ASSERT_TRUE(Window().Click(kButton));
    EXPECT_TRUE(windowDuringHandler);
    EXPECT_FALSE(dialog.HasWindow());
    EXPECT_EQ(dialog.Result(), 7);

    // The window is gone but readable; it answers the user no more, and posts are dropped.
    FakeWindow& window = Window();
    EXPECT_FALSE(window.Open());
    EXPECT_EQ(window.Text(kEdit), "last words");
    EXPECT_FALSE(window.Click(kButton));
    EXPECT_FALSE(window.FireTimer(1000));
    // After the end, Post refuses, and the queue has nothing to run.
    EXPECT_FALSE(dialog.Post([] {}));
    EXPECT_EQ(toolkit.RunPosted(), 0u);
    EXPECT_EQ(std::count(dialog.events.begin(), dialog.events.end(), "posted before the end"), 0);
}

TEST_F(FakeDialogTest, PostsRunInOrderOnlyWhenTheLoopRunsThem) {
    const std::size_t start = dialog.events.size();
    for (int i = 0; i < 3; ++i)
        dialog.Post([this, i] { dialog.Record("task " + std::to_string(i)); });
    // The app message goes into the same queue as the posts, after task 2.
    dialog.PostAppMessage(8024, 7100, 12);
    dialog.Post([this] {
        // A task that posts again: its post runs after everything queued before it.
        dialog.Post([this] { dialog.Record("reposted"); });
        dialog.Record("task 3");
    });
    EXPECT_EQ(Since(start), Events{});
    // Five items are pending: the three tasks, the message and the task that posts again.
    EXPECT_EQ(Window().PendingPosts(), 5u);
    // Six run in one drain: the post made inside task 3 joins the queue and runs after it. "task
    // 3" is recorded first, because Post only queues.
    EXPECT_EQ(toolkit.RunPosted(), 6u);
    EXPECT_EQ(Since(start),
              (Events{"task 0", "task 1", "task 2", "message 8024 7100 12", "task 3", "reposted"}));
}

TEST_F(FakeDialogTest, ProgramChangesOfTheWindowReportTheirActivationBeforeReturning) {
    EXPECT_EQ(dialog.events, (Events{"init", "activate active"}))
        << "a window shown not minimised becomes the active one";
    dialog.Minimise();
    EXPECT_EQ(dialog.events.back(), "activate inactive minimised");
    EXPECT_TRUE(dialog.IsMinimised());
    dialog.Minimise();  // no change, no report
    // The second Minimise changed nothing, so there are still only init, the first activation and
    // the minimised report.
    EXPECT_EQ(dialog.events.size(), 3u);
    EXPECT_FALSE(Window().Click(kButton)) << "a minimised window takes no clicks";
    // The close box then runs the cancel handler without ending, so the window stays for the rest
    // of the test.
    dialog.cancelEnds = false;
    const std::size_t start = dialog.events.size();
    EXPECT_TRUE(Window().ClickCloseBox()) << "the task bar still offers the close";
    dialog.Restore();
    EXPECT_TRUE(Window().UserDeactivate());
    EXPECT_TRUE(Window().UserMinimise());
    EXPECT_TRUE(Window().UserRestore());
    // The window is already active after UserRestore, so BringToFront adds no report. The five
    // events come from the close box, Restore, UserDeactivate, UserMinimise and UserRestore in
    // that order.
    dialog.BringToFront();
    EXPECT_EQ(Since(start), (Events{"cancel", "activate active", "activate inactive",
                                    "activate inactive minimised", "activate active"}));
}

TEST(FakeDialog, ADialogStartedMinimisedReportsItOnceAndIsShownSo) {
    FakeToolkit toolkit;
    RecordingDialog dialog(toolkit);
    // Minimising during set-up means the window is shown minimised and inactive. Only one
    // activation is reported, and no "activate active" at all.
    dialog.onInit = [&] { dialog.Minimise(); };
    toolkit.OnNextModal([&](FakeWindow& window) {
        EXPECT_TRUE(window.Shown());
        EXPECT_TRUE(window.Minimised());
        EXPECT_FALSE(window.Active());
        EXPECT_TRUE(window.ClickCloseBox());
    });
    EXPECT_EQ(dialog.DoModal(), kIdCancel);
    EXPECT_EQ(dialog.events, (Events{"init", "activate inactive minimised", "cancel"}));
}

TEST(FakeDialog, ModalRunsNestAndTheParentWaitsForItsChild) {
    FakeToolkit toolkit;
    RecordingDialog parent(toolkit, nullptr, TestTemplate("Sorvane"));
    RecordingDialog child(toolkit, &parent, TestTemplate("Angle - Speed"));
    int childResult = 0;
    // The child's DoModal runs nested inside the parent's click handler and takes the second
    // script.
    parent.OnClicked(kButton, [&] { childResult = child.DoModal(); });

    toolkit.OnNextModal([&](FakeWindow& main) {
        main.Owner().SetTimer(1000, 250);
        // Click returns only after the child's whole modal run, so childResult is set by the next
        // line.
        ASSERT_TRUE(main.Click(kButton));  // runs the next script before it returns
        EXPECT_EQ(childResult, kIdOk);
        EXPECT_TRUE(main.Active()) << "the activation comes back with the child's end";
        EXPECT_TRUE(main.PressEscape());
    });
    toolkit.OnNextModal([&](FakeWindow& angle) {
        FakeWindow& main = *toolkit.FindByCaption("Sorvane");
        EXPECT_EQ(angle.Parent(), &main);
        EXPECT_TRUE(angle.Active());
        EXPECT_FALSE(main.Active());
        // The parent takes no input while its child is open; its timers and posts go on.
        EXPECT_FALSE(main.Click(kOther));
        EXPECT_FALSE(main.PressEscape());
        EXPECT_TRUE(main.FireTimer(1000));
        parent.Post([&] { parent.Record("posted during the child"); });
        EXPECT_EQ(toolkit.RunPosted(), 1u);
        EXPECT_TRUE(angle.Type(kEdit, "-5"));
        EXPECT_TRUE(angle.PressEnter());
    });
    EXPECT_EQ(parent.DoModal(), kIdCancel);
    // The parent turns inactive when the child activates, and active again when the child ends,
    // before its own cancel.
    EXPECT_EQ(parent.events, (Events{"init", "activate active", "activate inactive", "timer 1000",
                                     "posted during the child", "activate active", "cancel"}));
    EXPECT_EQ(child.events, (Events{"init", "activate active", "ok"}));
    // Every modal run had a script, and every scripted run ended.
    EXPECT_EQ(toolkit.UnscriptedModals(), 0u);
    EXPECT_EQ(toolkit.ModalsLeftOpen(), 0u);
}

// A close request that reaches the main window while a dialog of its own is open over it.
TEST(FakeDialog, AWindowThatClosesEndsItsOpenChildFirst) {
    FakeToolkit toolkit;
    RecordingDialog parent(toolkit, nullptr, TestTemplate("Sorvane"));
    RecordingDialog child(toolkit, &parent, TestTemplate("Check Camera View"));
    Events order;
    int childResult = 0;
    parent.OnClicked(kButton, [&] {
        childResult = child.DoModal();
        order.push_back("child's run returned");
    });
    // The parent's cancel closes the child first. The child's cancel runs inside Close, and the
    // child has ended by the time Close returns.
    parent.beforeCancel = [&] {
        child.Close();
        order.push_back(child.Ended() ? "child ended" : "child still open");
    };
    child.beforeCancel = [&] { order.push_back("child hands back"); };
    // The click starts the child's modal run, which takes the next script.
    toolkit.OnNextModal([&](FakeWindow& main) { EXPECT_TRUE(main.Click(kButton)); });
    toolkit.OnNextModal([&](FakeWindow&) {
        // The close is posted to the parent while the child's loop is running. The parent's cancel
        // runs inside the child's run, and the child's DoModal returns only afterwards, which
        // gives the recorded order.
        EXPECT_TRUE(parent.PostClose());
        toolkit.RunPosted();
    });
    EXPECT_EQ(parent.DoModal(), kIdCancel);
    EXPECT_EQ(childResult, kIdCancel);
    EXPECT_EQ(order, (Events{"child hands back", "child ended", "child's run returned"}));
    EXPECT_EQ(toolkit.ModalsLeftOpen(), 0u);
}

TEST(FakeDialog, AModalRunNobodyScriptedFailsInsteadOfHanging) {
    FakeToolkit toolkit;
    debug_log::Capture log;
    RecordingDialog unscripted(toolkit);
    // With no script, DoModal returns kModalFailed instead of blocking, and the window is
    // destroyed.
    EXPECT_EQ(unscripted.DoModal(), kModalFailed);
    EXPECT_EQ(toolkit.UnscriptedModals(), 1u);
    EXPECT_FALSE(unscripted.HasWindow());

    RecordingDialog leftOpen(toolkit);
    toolkit.OnNextModal([](FakeWindow& window) { window.FireTimer(1000); });
    // A script that returns with the window still open also fails the run, and is counted.
    EXPECT_EQ(leftOpen.DoModal(), kModalFailed);
    EXPECT_EQ(toolkit.ModalsLeftOpen(), 1u);

    // A dialog that ends in its own set-up never runs a loop.
    RecordingDialog endsEarly(toolkit);
    // EndDialog in set-up makes DoModal return 42 without a run. No script is taken, the
    // unscripted count stays 1, and no activation is recorded.
    endsEarly.onInit = [&] { endsEarly.EndDialog(42); };
    EXPECT_EQ(endsEarly.DoModal(), 42);
    EXPECT_EQ(toolkit.UnscriptedModals(), 1u);
    EXPECT_EQ(endsEarly.events, Events{"init"});
}

TEST_F(FakeDialogTest, TheMouseReachesTheDialogOutsideItsControls) {
    const std::size_t start = dialog.events.size();
    // The point 110,5 lies on the button and 10,5 on a label.
    EXPECT_FALSE(Window().MouseDown({110, 5})) << "the button takes its own press";
    EXPECT_FALSE(Window().MouseUp({110, 5})) << "no press of the dialog's to release";
    EXPECT_TRUE(Window().MouseDown({10, 5})) << "labels let the press through";
    EXPECT_TRUE(Window().MouseMove({110, 5})) << "a held press follows the pointer";
    EXPECT_TRUE(Window().MouseUp({-20, 500})) << "and its release arrives wherever it is";
    // After the release, a move outside the client area is not delivered; the next move inside it
    // is.
    EXPECT_FALSE(Window().MouseMove({-20, 500}));
    EXPECT_TRUE(Window().MouseMove({60, 250}));
    EXPECT_EQ(Since(start), (Events{"down 10,5", "move 110,5", "up -20,500", "move 60,250"}));
}

TEST_F(FakeDialogTest, AnUpDownOffersOnlyStepsInsideItsRange) {
    dialog.SetRange(kSpin, 1, 3);
    dialog.SetPosition(kSpin, 3);
    const std::size_t start = dialog.events.size();
    // At the top of the range a +1 step is accepted but not offered to the dialog: no event is
    // recorded, and the position stays at 3.
    EXPECT_TRUE(Window().Spin(kSpin, +1));
    EXPECT_EQ(dialog.Position(kSpin), 3);
    dialog.allowSpin = false;
    // With allowSpin off, the step is reported and refused; the next report is also "spin 3 -1",
    // since the position did not move.
    EXPECT_TRUE(Window().Spin(kSpin, -1));
    EXPECT_EQ(dialog.Position(kSpin), 3) << "a refused step leaves the position";
    dialog.allowSpin = true;
    EXPECT_TRUE(Window().Spin(kSpin, -1));
    EXPECT_EQ(dialog.Position(kSpin), 2);
    EXPECT_EQ(Since(start), (Events{"spin 3 -1", "spin 3 -1"}));
}

TEST_F(FakeDialogTest, PaintingIsRecordedExactly) {
    // Six bytes fill the 3 by 2 frame; the 3 by 3 frame below would need nine.
    const std::uint8_t pixels[] = {0, 64, 128, 255, 1, 2};
    const Colour ramp[] = {{0xFF000000}, {0xFF010101}, {0xFF020202}};
    const Font font{"굴림체", 12};
    dialog.onPaint = [&](Painter& painter) {
        painter.FillRect(dialog.ClientRect(), dialog.ButtonFaceColour());
        painter.DrawGrey({3, 2, pixels, {}}, {46, 20, 3, 2});
        painter.DrawGrey({3, 3, pixels, {}}, {0, 0, 3, 3});  // too few pixels: nothing
        painter.DrawEllipse({46, 20, 22, 22}, {{0xFFFF0000}, 2});
        painter.DrawLine({1, 2}, {3, 4}, {{0xFFFFFFFF}});
        painter.DrawText("42.0 cm", {50, 246}, font, {0xFFFF0000});
    };
    const std::vector<DrawOp> expected = {
        DrawOp::Fill({0, 0, 400, 300}, kFakeButtonFace),
        DrawOp::Grey({3, 2, pixels, {}}, {46, 20, 3, 2}),
        DrawOp::Arc({46, 20, 22, 22}, 0.0f, 360.0f, {{0xFFFF0000}, 2}),
        DrawOp::Line({1, 2}, {3, 4}, {{0xFFFFFFFF}, 1}),
        DrawOp::Text("42.0 cm", {50, 246}, font, {0xFFFF0000}),
    };
    EXPECT_EQ(Window().Paint(), expected);

    // The fingerprint tells frames apart by pixel and by palette, and the grey ramp equals
    // no palette at all.
    std::vector<Colour> full(256);
    // Entry v is v repeated in each channel with full alpha; for example v = 2 gives 0xFF020202.
    // So the full palette fingerprints the same as no palette.
    for (std::uint32_t v = 0; v < 256; ++v) full[v] = {0xFF000000u | v * 0x010101u};
    EXPECT_EQ(Fingerprint(GreyFrame{3, 2, pixels, {}}), Fingerprint(GreyFrame{3, 2, pixels, full}));
    // Same bytes and a different shape give a different fingerprint.
    EXPECT_NE(Fingerprint(GreyFrame{3, 2, pixels, {}}), Fingerprint(GreyFrame{2, 3, pixels, {}}));
    // ramp has three entries, so pixel 64 is black under it and the fingerprint differs.
    EXPECT_NE(Fingerprint(GreyFrame{3, 2, pixels, {}}), Fingerprint(GreyFrame{3, 2, pixels, ramp}))
        << "values beyond a short palette are black";
    std::ostringstream printed;
    printed << expected[2];
    EXPECT_EQ(printed.str(), "Arc {46, 20, 22, 22} from 0 sweep 360 pen 0xFFFF0000 width 2");

    dialog.Invalidate({46, 20, 320, 320});
    // With no rectangle, Invalidate asks for the whole 400 by 300 client area.
    dialog.Invalidate();
    EXPECT_EQ(Window().Invalidated(), (std::vector<Rect>{{46, 20, 320, 320}, {0, 0, 400, 300}}));
}

// A dialog may paint otherwise while minimised: each change of that state, the program's or
// the user's, asks for the whole client area again; a change to the same state asks nothing.
TEST_F(FakeDialogTest, EachChangeOfTheMinimisedStateAsksForAWholePaint) {
    const Rect whole = dialog.ClientRect();
    // Clears the requests made before this test, such as the initial showing.
    Window().ClearInvalidated();
    dialog.Minimise();
    dialog.Minimise();
    dialog.Restore();
    EXPECT_TRUE(Window().UserMinimise());
    EXPECT_TRUE(Window().UserRestore());
    // Four changes of state: Minimise, Restore, UserMinimise and UserRestore. The repeated
    // Minimise asked for nothing.
    EXPECT_EQ(Window().Invalidated(), (std::vector<Rect>(4, whole)));
}

// The recording painter's measure: half the pixel size a character across, the pixel size
// high, unless the test gives its own.
TEST(RecordingPainter, MeasuresTextByCharactersOrAsTheTestSays) {
    RecordingPainter painter;
    // Seven characters at 6 pixels each (half of 12) give 42 across, and the height is 12.
    EXPECT_EQ(painter.TextSize("50.0 cm", {"굴림체", 12}), (Size{42, 12}));
    // Width counts characters rather than bytes: 2 × 6 = 12.
    EXPECT_EQ(painter.TextSize("굴림", {"굴림체", 12}), (Size{12, 12})) << "two characters";
    // A measure given to the painter replaces the default one.
    RecordingPainter measured([](std::string_view text, const Font&) {
        return Size{static_cast<int>(text.size()), 1};
    });
    EXPECT_EQ(measured.TextSize("abc", {}), (Size{3, 1}));
}

TEST_F(FakeDialogTest, TheWindowItself) {
    EXPECT_EQ(dialog.Caption(), "Test");
    dialog.SetCaption("Sorvane");
    EXPECT_EQ(Window().Caption(), "Sorvane");
    const ArgbImage icon{2, 1, {0xFF112233, 0x00000000}};
    dialog.SetIcon(icon);
    EXPECT_EQ(Window().Icon(), icon);
    dialog.SetAlwaysOnTop(true);
    EXPECT_TRUE(Window().AlwaysOnTop());
    dialog.MoveWindow({0, 0});
    dialog.ResizeClient({539, 768});
    EXPECT_EQ(dialog.ClientRect(), (Rect{0, 0, 539, 768}));
    // On the fake, the window rect equals the client rect: there is no frame.
    EXPECT_EQ(dialog.WindowRect(), (Rect{0, 0, 539, 768}));
    EXPECT_EQ(dialog.GrabClient(), std::nullopt) << "the fake has no pixels";

    OpenFileOptions options;
    options.title = "GolfClient File";
    options.filters = {{"GolfClient (*.exe)", {"*.exe"}}, {"All files (*)", {"*"}}};
    // The answer serves only the next open; the second open gets none and returns nullopt.
    toolkit.AnswerNextOpenFile(std::filesystem::path("/opt/golf/GolfClient.exe"));
    EXPECT_EQ(dialog.OpenFileDialog(options), std::filesystem::path("/opt/golf/GolfClient.exe"));
    EXPECT_EQ(dialog.OpenFileDialog(options), std::nullopt) << "unanswered: the user cancels";
    ASSERT_EQ(toolkit.OpenFileRequests().size(), 2u);
    // Each request is kept with the options it was given.
    EXPECT_EQ(toolkit.OpenFileRequests()[0].filters[1].label, "All files (*)");
}

TEST(FakeDialog, NothingWorksWithoutAWindow) {
    FakeToolkit toolkit;
    RecordingDialog dialog(toolkit);
    // Without Create, setters do nothing and reads return empty defaults. Post and
    // RegisterEndpoint fail, and the latter reports invalid_argument.
    dialog.SetText(kEdit, "x");
    dialog.SetTimer(1000, 250);
    EXPECT_EQ(dialog.Text(kEdit), "");
    EXPECT_EQ(dialog.ControlRect(kEdit), Rect{});
    EXPECT_FALSE(dialog.Post([] {}));
    std::error_code error;
    EXPECT_FALSE(dialog.RegisterEndpoint("Sorvane", error));
    EXPECT_EQ(error, std::errc::invalid_argument);
    // Nothing above made a window.
    EXPECT_TRUE(toolkit.Windows().empty());
}

}  // namespace
}  // namespace platform::ui
