#pragma once
// A real desktop for a test: an X server of its own (Xvfb, 1366 x 768) with a window manager
// (openbox), and the X tools that drive and read windows as an operator and a window manager
// see them (xdotool, xprop, xwininfo, xwd). Every process it starts is ended and reaped when
// it goes, also after a failed or timed-out step.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_env.h"

namespace desktop {

// A window's frame or client area on the screen.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The screen's pixels as 0xRRGGBB, row by row from the top.
struct ScreenImage {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t Pixel(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

class Session;

// What a start found: a session, or why there is none.
struct Started {
    std::unique_ptr<Session> session;
    // No X server can be started here: the test is skipped, saying why.
    std::string noServer;
    // The server runs, but a window manager or an X tool is missing or failed: the test fails,
    // saying what.
    std::string failure;
};

class Session {
  public:
    // Starts the server and the window manager and points DISPLAY at them.
    static Started Start(const std::filesystem::path& dir);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& Display() const { return m_display; }

    // What a tool printed on standard output; nothing when it failed.
    std::optional<std::string> Tool(const std::string& program,
                                    const std::vector<std::string>& args) const;
    // The first window of that exact name (WM_NAME), or 0.
    unsigned long FindWindow(const std::string& name) const;
    // Every window of the program's class (WM_CLASS).
    std::vector<unsigned long> WindowsOfClass(const std::string& name) const;
    // "Normal", "Iconic", "Withdrawn", or empty for a window that is gone or not managed.
    std::string WmState(unsigned long window) const;
    unsigned long ActiveWindow() const;
    std::string WindowName(unsigned long window) const;
    // The window manager's frame around a client window, and the client area itself.
    std::optional<ScreenRect> FrameOf(unsigned long window) const;
    std::optional<ScreenRect> ClientOf(unsigned long window) const;
    // The managed windows from the bottom of the stack up.
    std::vector<unsigned long> Stacking() const;

    bool Activate(unsigned long window) const;
    // Asks the window manager to move the window's frame, as an operator's drag of its title
    // bar does.
    bool Move(unsigned long window, int x, int y) const;
    bool Type(const std::string& text) const;
    bool Key(const std::string& key) const;
    // A left click at a point of the client area.
    bool Click(unsigned long window, int x, int y) const;
    // A left-button drag from one point of the client area to another.
    bool Drag(unsigned long window, int fromX, int fromY, int toX, int toY) const;
    // The whole screen as an xwd file.
    bool Screenshot(const std::filesystem::path& file) const;
    // The whole screen's pixels, read from such a file (3 or 4 bytes a pixel); nothing when it
    // cannot be taken or read.
    std::optional<ScreenImage> ScreenPixels() const;

  private:
    Session() = default;

    std::filesystem::path m_dir;
    std::string m_display;
    std::unique_ptr<platform::testing::ChildProcess> m_server;
    std::unique_ptr<platform::testing::ChildProcess> m_windowManager;
    std::unique_ptr<platform::testing::ScopedEnv> m_displayVariable;
};

// Polls `condition` every 50 ms (each poll runs X tools) until it holds or `limit` has passed;
// the limit only keeps a broken run from hanging.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return platform::testing::Eventually(condition, limit, std::chrono::milliseconds(50));
}

}  // namespace desktop
