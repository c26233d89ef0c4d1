#include "platform/ui/qt_toolkit.h"

#include <QApplication>
#include <QEventLoop>
#include <QPalette>
#include <QTimer>
#include <clocale>
#include <cstdlib>

#include "platform/debug_log.h"
#include "qt_fonts.h"
#include "qt_window.h"

namespace platform::ui {

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Without any display the toolkit would end the process at start; the sensor must still run.
// Returns `argc`, so that it can run before the application is constructed.
int& ChoosePlatform(int& argc) {
    if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        debug_log::Output("-> ui: no display, the windows run offscreen <-\n");
    }
    return argc;
}

}  // namespace

struct QtToolkit::State {
    explicit State(int& argc, char** argv) : application(ChoosePlatform(argc), argv) {}
    QApplication application;
};

QtToolkit::QtToolkit(int& argc, char** argv) : m_state(std::make_unique<State>(argc, argv)) {
    // The toolkit takes the whole locale from the environment; numbers in debug lines, logs
    // and settings must keep the "C" form ("1.500000", never "1,500000").
    std::setlocale(LC_NUMERIC, "C");
    // Windows go only when their dialogs end; the last one going must not end the loops.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtToolkit::~QtToolkit() = default;

Colour QtToolkit::ButtonFaceColour() const {
    return {QApplication::palette().color(QPalette::Button).rgba()};
}

bool QtToolkit::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    const auto end = std::chrono::steady_clock::now() + timeout;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || std::chrono::steady_clock::now() >= end) loop.quit();
    });
    poll.start(5);
    loop.exec();
    return done();
}

std::string QtToolkit::PlatformName() const {
    return QGuiApplication::platformName().toStdString();
}

Size QtToolkit::TextSize(std::string_view text, const Font& font) const {
    return QtTextSize(text, font);
}

std::unique_ptr<WindowBackend> QtToolkit::CreateWindow(Dialog& dialog, const DialogTemplate& layout,
                                                       WindowBackend* parent) {
    auto* qtParent = dynamic_cast<QtWindowBackend*>(parent);
    return std::make_unique<QtWindowBackend>(dialog, layout,
                                             qtParent ? qtParent->Widget() : nullptr);
}

}  // namespace platform::ui
