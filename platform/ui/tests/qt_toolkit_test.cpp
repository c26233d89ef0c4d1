// The Qt toolkit on Qt's offscreen platform: the real widgets, the real loop, real pixels.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

#include "../src/qt/qt_fonts.h"
#include "platform/testing/qt_environment.h"
#include "platform/testing/temp_env.h"
#include "platform/ui/qt_toolkit.h"
#include "platform/winmsg.h"
#include "test_dialog.h"

namespace platform::ui {
namespace {

using namespace std::chrono_literals;
using testing::kButton;
using testing::kCheck;
using testing::kEdit;
using testing::kList;
using testing::kSpin;
using testing::RecordingDialog;
using testing::TestTemplate;
using Events = std::vector<std::string>;

// Bounds each RunUntil that waits for a result, and also the guard timer of the file dialog test,
// after conversion to milliseconds.
constexpr auto kLimit = 30s;  // reached only when something is broken
// Used twice: by the shared environment that starts the toolkit, and by the first test's probe for
// whether the system has the locale.
constexpr const char* kCommaLocale = "de_DE.UTF-8";

// One toolkit for the whole program, started under a comma-decimal locale as a user's
// desktop may have it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new platform::testing::QtEnvironment("ui_qt_tests", kCommaLocale));

// Every test shares this one instance, and WindowOf scans all of its top-level widgets. That is
// why each test uses its own caption and ends its dialog.
QtToolkit& Toolkit() {
    return platform::testing::QtEnvironment::Toolkit();
}

// The shown window of that caption; with `hiddenToo`, also one that is hidden but not gone.
QWidget* WindowOf(const std::string& caption, bool hiddenToo = false) {
    // Matches on objectName against the caption and returns the first match. With `hiddenToo`, a
    // widget that is hidden but not yet deleted still counts.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QString::fromStdString(caption) &&
            (hiddenToo || !widget->isHidden()))
            return widget;
    }
    return nullptr;
}

// Finds a descendant whose object name is the id in decimal, so kCheck becomes "1006". It is
// nullptr if the window is missing or no child of type Widget has that name.
template <typename Widget = QWidget>
Widget* ControlOf(const std::string& caption, int id) {
    QWidget* window = WindowOf(caption);
    return window ? window->findChild<Widget*>(QString::number(id)) : nullptr;
}

// A left click as the window system delivers it: press and release at the centre.
void ClickOn(QWidget* widget) {
    // For an 80 by 20 widget the centre is (40, 10). mapToGlobal gives the matching screen point,
    // which both events carry.
    const QPointF centre = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The release reports NoButton among the held buttons, because none is down once the left
    // button comes up.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // sendEvent delivers at once, so the widget's handlers have run by the time ClickOn returns.
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

void PressKey(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

// What the dialog heard after `start`, less the activation reports, whose timing is the
// window system's.
Events Since(const RecordingDialog& dialog, std::size_t start) {
    Events events;
    for (std::size_t i = start; i < dialog.events.size(); ++i) {
        // The rfind at 0 tests for a prefix, so any event beginning with "activate" is skipped.
        if (dialog.events[i].rfind("activate", 0) != 0) events.push_back(dialog.events[i]);
    }
    return events;
}

TEST(QtToolkit, StartsUnderTheEnvironmentsLocaleWithNumbersInTheCForm) {
    locale_t comma = newlocale(LC_ALL_MASK, kCommaLocale, nullptr);
    ASSERT_NE(comma, nullptr) << kCommaLocale << " is not installed, so this test could not fail";
    freelocale(comma);
    // The toolkit did take the environment's locale...
    EXPECT_STREQ(std::setlocale(LC_MONETARY, nullptr), kCommaLocale);
    // ...and set the numbers back.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char printed[32];
    // Under the comma locale this would print "1,500000".
    std::snprintf(printed, sizeof printed, "%f", 1.5);
    EXPECT_STREQ(printed, "1.500000");
    EXPECT_EQ(Toolkit().PlatformName(), "offscreen");
}

TEST(QtToolkit, OnlyTheUsersChangesNotify) {
    RecordingDialog dialog(Toolkit(), nullptr, TestTemplate("Notify"));
    ASSERT_TRUE(dialog.Create());
    // With range 1 to 1000 and position 210, one up-arrow click should report "spin 210 1" and
    // leave 211.
    dialog.SetRange(kSpin, 1, 1000);
    dialog.SetPosition(kSpin, 210);
    // Events from creation, init included, fall before `start` and are not compared.
    const std::size_t start = dialog.events.size();
    dialog.SetCheck(kCheck, true);
    // Index 2 of Driver, Iron, Putter is "Putter".
    dialog.SetSelection(kList, 2);
    dialog.SetText(kEdit, "by the program");
    // The predicate is always false, so this just runs the loop for 50 ms. Any signal the
    // program's own changes queued gets its chance to arrive before the check.
    Toolkit().RunUntil([] { return false; }, 50ms);  // whatever the program's changes queue
    EXPECT_EQ(Since(dialog, start), Events{});
    EXPECT_EQ(dialog.Text(kList), "Putter");

    // The program set the box on, so the user's click turns it off.
    ClickOn(ControlOf<QCheckBox>("Notify", kCheck));
    ClickOn(ControlOf<QPushButton>("Notify", kButton));
    auto* list = ControlOf<QComboBox>("Notify", kList);
    list->setFocus();
    // From "Putter" at 2 up to "Iron" at 1, giving "selected 1".
    PressKey(list, Qt::Key_Up);  // the user steps the list to the entry above
    QToolButton* up = nullptr;
    // The up arrow is told apart from the down arrow by its arrowType among the spin control's
    // tool buttons.
    for (auto* arrow : ControlOf("Notify", kSpin)->findChildren<QToolButton*>()) {
        if (arrow->arrowType() == Qt::UpArrow) up = arrow;
    }
    ASSERT_NE(up, nullptr);
    ClickOn(up);
    EXPECT_EQ(Since(dialog, start),
              (Events{"clicked check off", "clicked button", "selected 1", "spin 210 1"}));
    EXPECT_EQ(dialog.Position(kSpin), 211);
    EXPECT_EQ(dialog.Text(kList), "Iron");
    dialog.EndDialog(kIdCancel);
    EXPECT_EQ(Toolkit().MisaddressedCalls(), 0u);
}

TEST(QtToolkit, EveryWayOfClosingTakesOnePath) {
    RecordingDialog dialog(Toolkit(), nullptr, TestTemplate("Close"));
    // Both false, so OK and cancel are only recorded and the window stays, which lets several ways
    // of closing be tried in turn.
    dialog.okEnds = dialog.cancelEnds = false;
    ASSERT_TRUE(dialog.Create());
    QWidget* window = WindowOf("Close");
    ASSERT_NE(window, nullptr);
    const std::size_t start = dialog.events.size();
    // QWidget::close returns false when the close was refused. The close box becomes a cancel
    // request that the dialog declined.
    EXPECT_FALSE(window->close()) << "the close box only asks the dialog";
    PressKey(window, Qt::Key_Escape);
    PressKey(ControlOf("Close", kEdit), Qt::Key_Return);  // from inside an edit, too
    EXPECT_EQ(Since(dialog, start), (Events{"cancel", "cancel", "ok"}));
    EXPECT_TRUE(dialog.HasWindow());
    dialog.okEnds = true;
    // The keypad Enter also means OK. With `okEnds` now true, the window is gone when PressKey
    // returns.
    PressKey(window, Qt::Key_Enter);
    EXPECT_FALSE(dialog.HasWindow());
    EXPECT_EQ(dialog.Result(), kIdOk);
}

TEST(QtToolkit, AWindowEndedByItsOwnButtonGoesAfterTheClick) {
    RecordingDialog dialog(Toolkit(), nullptr, TestTemplate("Self"));
    // The handler goes on after EndDialog, so the widget has to outlive the call that ends it.
    dialog.OnClicked(kButton, [&] {
        dialog.EndDialog(3);
        dialog.SetText(kEdit, "still there");  // the rest of the handler runs on
    });
    ASSERT_TRUE(dialog.Create());
    // The click arrives from the loop, as the window system delivers it.
    bool widgetAfterClick = false;
    // A zero timeout delivers the click from inside the loop that RunUntil runs, not from the test
    // body.
    QTimer::singleShot(0, [&] {
        ClickOn(ControlOf<QPushButton>("Self", kButton));
        widgetAfterClick = WindowOf("Self", true) != nullptr;
    });
    EXPECT_TRUE(Toolkit().RunUntil([&] { return !dialog.HasWindow(); }, kLimit));
    EXPECT_EQ(dialog.Result(), 3);
    EXPECT_TRUE(widgetAfterClick) << "not deleted under the feet of its own click";
    // The widget itself goes once the loop has the control again.
    EXPECT_TRUE(Toolkit().RunUntil([] { return WindowOf("Self", true) == nullptr; }, kLimit));
}

// Minimise reports at once, and the window system's own report that follows must not add a second
// one.
TEST(QtToolkit, TheProgramsMinimiseIsReportedOnceAndAtOnce) {
    RecordingDialog dialog(Toolkit(), nullptr, TestTemplate("Minimise"));
    ASSERT_TRUE(dialog.Create());
    // Lets the activation reports that follow showing the window settle first.
    Toolkit().RunUntil([] { return false; }, 50ms);
    dialog.Minimise();
    EXPECT_EQ(dialog.events.back(), "activate inactive minimised");
    EXPECT_TRUE(dialog.IsMinimised());
    Toolkit().RunUntil([] { return false; }, 50ms);  // the window system's own reports
    EXPECT_EQ(std::count(dialog.events.begin(), dialog.events.end(), "activate inactive minimised"),
              1);
    dialog.Restore();
    EXPECT_EQ(dialog.events.back(), "activate active");
    EXPECT_FALSE(dialog.IsMinimised());
    dialog.EndDialog(kIdCancel);
}

TEST(QtToolkit, ModalRunsNestWhileTimersAndPostsGoOn) {
    RecordingDialog outer(Toolkit(), nullptr, TestTemplate("Outer"));
    RecordingDialog inner(Toolkit(), &outer, TestTemplate("Inner"));
    std::thread::id uiThread = std::this_thread::get_id();
    bool postsOnUiThread = true;
    int innerResult = 0;
    outer.onInit = [&] { outer.SetTimer(1, 10); };
    outer.onTimer = [&](int id) {
        if (id == 1) {
            // Timer 1 is stopped first because its handler runs a nested modal. If it kept firing,
            // each tick would try to start the inner dialog again.
            outer.KillTimer(1);
            // onTimer has no branch for id 3, so each tick is only recorded. It shows timers still
            // fire during the nested run.
            outer.SetTimer(3, 10);  // keeps firing under the inner dialog
            // Returns only when the inner dialog ends. The outer dialog's handler stays on the
            // stack until then.
            innerResult = inner.DoModal();
            outer.EndDialog(5);
        }
    };
    inner.onInit = [&] {
        // Another thread's posts reach the outer dialog while the inner one runs.
        std::thread([&] {
            for (int i = 0; i < 3; ++i) {
                // `i` is captured by value. Everything else is captured by reference and lives
                // until the outer DoModal returns.
                outer.Post([&, i] {
                    postsOnUiThread = postsOnUiThread && std::this_thread::get_id() == uiThread;
                    outer.Record("post " + std::to_string(i));
                    // The last post closes the inner dialog, which goes through OnCancel once, so
                    // its result is kIdCancel.
                    if (i == 2) inner.PostClose();
                });
            }
        }).join();
    };
    EXPECT_EQ(outer.DoModal(), 5);
    EXPECT_EQ(innerResult, kIdCancel);
    EXPECT_TRUE(postsOnUiThread);
    Events posts;
    for (const std::string& event : outer.events) {
        if (event.rfind("post", 0) == 0) posts.push_back(event);
    }
    EXPECT_EQ(posts, (Events{"post 0", "post 1", "post 2"}));
    EXPECT_EQ(std::count(inner.events.begin(), inner.events.end(), "cancel"), 1);
    EXPECT_FALSE(outer.HasWindow());
    EXPECT_FALSE(inner.HasWindow());
}

TEST(QtToolkit, AppMessagesReachTheUiThread) {
    platform::testing::TempDir temp("ui-qt-endpoint");
    // The variable is scoped to this test and points at a fresh directory under `temp`.
    platform::testing::ScopedEnv dir("SORVANE_WINDOW_DIR", (temp / "windows").c_str());
    RecordingDialog dialog(Toolkit(), nullptr, TestTemplate("Endpoint"));
    std::thread::id handledOn;
    // Returns lParam + 1, so the send carrying 41 is answered with 42.
    dialog.onMessage = [&](std::uint32_t, std::uint64_t, std::int64_t lParam) {
        handledOn = std::this_thread::get_id();
        return lParam + 1;
    };
    ASSERT_TRUE(dialog.Create());
    const std::size_t start = dialog.events.size();
    std::error_code error;
    ASSERT_TRUE(dialog.RegisterEndpoint("Sorvane", error)) << error.message();
    auto window = winmsg::FindWindow("Sorvane");
    ASSERT_TRUE(window);
    winmsg::SendResult answer;
    // From one thread, in order: a post, then a send that waits for its answer.
    std::thread sender([&] {
        EXPECT_TRUE(winmsg::PostMessage(*window, 9024, 0, 0));
        // The send blocks the sender thread until the UI thread has answered it.
        answer = winmsg::SendMessage(*window, 8024, 7106, 41);
    });
    // The answer needs the UI thread's loop, which runs here.
    EXPECT_TRUE(Toolkit().RunUntil([&] { return Since(dialog, start).size() >= 2; }, kLimit));
    sender.join();
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(answer.result, 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    EXPECT_EQ(Since(dialog, start), (Events{"message 9024 0 0", "message 8024 7106 41"}));
    dialog.EndDialog(kIdCancel);
}

// What OnPaint draws is what the window shows: a grey frame one pixel for one, outlines on
// the pixels the painter's rules name, text hanging from its top-left corner.
TEST(QtToolkit, PaintingReachesThePixelsOfTheRealWidget) {
    std::vector<std::uint8_t> frame(16 * 8);
    // Values 0, 2, 4 and so on up to 254, so each source pixel has its own grey.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 2);
    const Colour red{0xFFFF0000};
    const Colour face{0xFF336699};
    RecordingDialog dialog(Toolkit(), nullptr, TestTemplate("Paint"));
    dialog.onPaint = [&](Painter& painter) {
        painter.FillRect(dialog.ClientRect(), face);
        painter.DrawGrey({16, 8, frame, {}}, {320, 200, 16, 8});
        // Drawn at twice the size with nearest sampling, destination (331, 227) maps back to
        // source (5, 3), which holds frame[53] = 106.
        painter.DrawGrey({16, 8, frame, {}}, {320, 220, 32, 16});  // twice the size, nearest
        painter.DrawRect({300, 180, 50, 40}, {red, 1});
        painter.DrawEllipse({250, 250, 22, 22}, {red, 1});
        painter.DrawText("Put the ball away", {10, 250}, {"굴림체", 12}, {0xFFFFFFFF});
    };
    ASSERT_TRUE(dialog.Create());
    auto image = dialog.GrabClient();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 400);
    ASSERT_EQ(image->height, 300);
    // Copies the byte into red, green and blue at full alpha. For example, 0x10 becomes
    // 0xFF101010.
    auto grey = [](std::uint8_t v) { return 0xFF000000u | v * 0x010101u; };
    EXPECT_EQ(image->Pixel(320, 200), grey(frame[0]));
    // The last source pixel (15, 7) lands at (320 + 15, 200 + 7) and holds 254.
    EXPECT_EQ(image->Pixel(335, 207), grey(frame[7 * 16 + 15]));
    EXPECT_EQ(image->Pixel(320 + 2 * 5 + 1, 220 + 2 * 3 + 1), grey(frame[3 * 16 + 5]));
    // The outline covers x to x + w and y to y + h, and nothing inside.
    for (auto [x, y] : {std::pair{300, 180}, {350, 180}, {300, 220}, {350, 220}, {325, 180}}) {
        EXPECT_EQ(image->Pixel(x, y), red.argb) << x << "," << y;
    }
    EXPECT_EQ(image->Pixel(301, 181), face.argb);
    // One pixel past the right edge, this shows the line is no wider than one pixel.
    EXPECT_EQ(image->Pixel(351, 181), face.argb);
    EXPECT_EQ(image->Pixel(301, 221), face.argb);
    // A 22 by 22 box at (250, 250) puts the circle's top at (261, 250) and its centre at (261,
    // 261).
    EXPECT_EQ(image->Pixel(261, 250), red.argb) << "the circle's top";
    EXPECT_EQ(image->Pixel(261, 261), face.argb) << "the circle's centre";

    // The text: glyph pixels below its top, none above.
    int lit = 0;
    // Counts pixels that differ from the face across a 16-row band starting at the text's y.
    for (int y = 250; y < 266; ++y)
        for (int x = 10; x < 150; ++x) lit += image->Pixel(x, y) != face.argb;
    int above = 0;
    // Nothing is drawn in the six rows above, which shows the given y is the top of the text and
    // not its baseline.
    for (int y = 244; y < 250; ++y)
        for (int x = 10; x < 150; ++x) above += image->Pixel(x, y) != face.argb;
    EXPECT_GT(lit, 50);
    EXPECT_EQ(above, 0);

    platform::testing::TempDir temp("ui-qt-paint");
    EXPECT_TRUE(dialog.SaveClientImage(temp / "paint.png"));
    // More than 100 bytes is only a loose sign that the file holds an image.
    EXPECT_GT(std::filesystem::file_size(temp / "paint.png"), 100u);
    dialog.EndDialog(kIdCancel);
}

TEST(QtToolkit, AMissingFaceFallsBackToOneWithTheSameScripts) {
    // Either the requested family is installed, or the fallback the check allows takes its place.
    const QFont font = ToQFont({"굴림체", 12});
    const QString family = QFontInfo(font).family();
    EXPECT_TRUE(family == "굴림체" || family == "NanumGothicCoding") << family.toStdString();
    // The size given in the font is kept as a pixel size.
    EXPECT_EQ(QFontInfo(font).pixelSize(), 12);
    EXPECT_EQ(FontFamilies("Arial"), QStringList{"Arial"});
}

TEST(QtToolkit, TheOpenFileDialogAsksForAnExistingFile) {
    platform::testing::TempDir temp("ui-qt-file");
    // A one-byte file, so there is an existing file to select.
    std::ofstream(temp / "GolfClient.exe") << "x";
    RecordingDialog dialog(Toolkit(), nullptr, TestTemplate("Files"));
    ASSERT_TRUE(dialog.Create());
    QStringList filters;
    QString title;
    // A zero timeout runs once the file dialog's own modal loop is turning, so activeModalWidget
    // is that dialog.
    QTimer::singleShot(0, [&] {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(files, nullptr);
        filters = files->nameFilters();
        title = files->windowTitle();
        files->selectFile(QString::fromStdString((temp / "GolfClient.exe").string()));
        QMetaObject::invokeMethod(files, "accept");
    });
    OpenFileOptions options;
    options.title = "GolfClient File";
    options.initialName = "GolfClient File";
    options.filters = {{"GolfClient (*.exe)", {"*.exe"}}, {"All files", {"*"}}};
    options.defaultExtension = "exe";
    options.initialFolder = temp.Path();
    EXPECT_EQ(dialog.OpenFileDialog(options), temp / "GolfClient.exe");
    EXPECT_EQ(title.toStdString(), "GolfClient File");
    // A filter name that already shows its patterns is kept as it is. "All files" gets " (*)"
    // added from its pattern list.
    EXPECT_EQ(filters, (QStringList{"GolfClient (*.exe)", "All files (*)"}));
    dialog.EndDialog(kIdCancel);
}

TEST(QtToolkit, ADialogThatEndsEndsItsOpenFileDialogAndItsModalRunReturns) {
    platform::testing::TempDir temp("ui-qt-file-close");
    RecordingDialog dialog(Toolkit(), nullptr, TestTemplate("Closing"));
    // Starts with a value, so the check that it is nullopt shows the file dialog returned nothing.
    std::optional<std::filesystem::path> chosen = temp.Path();
    bool fileDialogWasOpen = false;
    // The file dialog is opened from a timer, so it runs inside DoModal's loop the way a user
    // action would.
    dialog.onInit = [&] { dialog.SetTimer(1, 10); };
    dialog.onTimer = [&](int id) {
        if (id != 1) return;
        dialog.KillTimer(1);
        // The close arrives as a post while the file dialog's own loop runs.
        QTimer::singleShot(0, [&] {
            fileDialogWasOpen = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            dialog.PostClose();
        });
        OpenFileOptions options;
        options.initialFolder = temp.Path();
        chosen = dialog.OpenFileDialog(options);
    };
    // Bounded: a file dialog left open would hold the modal run for ever.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            files->reject();
    });
    guard.start(std::chrono::milliseconds(kLimit).count());
    EXPECT_EQ(dialog.DoModal(), kIdCancel);
    // Still active means the guard never fired, so the posted close alone ended the file dialog.
    EXPECT_TRUE(guard.isActive()) << "the file dialog stayed open until the guard ended it";
    EXPECT_TRUE(fileDialogWasOpen);
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_FALSE(dialog.HasWindow());
}

}  // namespace
}  // namespace platform::ui
