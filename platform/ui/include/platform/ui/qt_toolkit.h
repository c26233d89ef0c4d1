#pragma once
// The Qt 6 Widgets toolkit: the one the programs run on. It starts the toolkit for the
// process, so a program makes one at start and keeps it until its last dialog has gone.
// No Qt header is needed to use it.
//
// What callers may rely on:
// - Numbers keep the "C" form: the toolkit takes the whole locale from the environment when
//   it starts, and the numeric part is set back to "C" before the constructor returns, so
//   "%f" prints "1.500000" under any locale.
// - Without a display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM), the windows run on
//   Qt's offscreen platform, and a debug line says so; the program works as before, unseen.
// - Each control is a child widget named by its id (objectName "1017"), the window named by
//   its caption, so that a test can reach the real widgets.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/toolkit.h"

namespace platform::ui {

class QtToolkit final : public Toolkit {
  public:
    // `argc` and `argv` must outlive the toolkit (the toolkit keeps them, and may take its
    // own options out of them).
    QtToolkit(int& argc, char** argv);
    ~QtToolkit() override;

    Colour ButtonFaceColour() const override;

    // Runs the event loop until `done` holds (tested every few milliseconds) or the time is
    // up; returns whether `done` holds. For modeless dialogs and tests.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // The platform plugin in use, such as "offscreen" or "xcb".
    std::string PlatformName() const;
    // The box a text takes when this toolkit's windows draw it, as their painters measure it.
    Size TextSize(std::string_view text, const Font& font) const;

  private:
    std::unique_ptr<WindowBackend> CreateWindow(Dialog& dialog, const DialogTemplate& layout,
                                                WindowBackend* parent) override;

    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace platform::ui
