/*
 * Starts a private Xvfb server with an openbox window manager and lets a test read and drive
 * windows through the X command-line tools. Session::Start launches the server with -displayfd so
 * that it names its own display, polls the server's log for that number, checks that the tools are
 * present, points DISPLAY at the display and waits until openbox marks the root window as managed.
 * Every later query or action goes through Tool, which runs one program through a shell pipe,
 * appends its standard error to tools.log in the session folder, and hands back its standard
 * output as text for the helpers here to parse. The destructor ends the window manager first and
 * then the server.
 */
#include "desktop_session.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace desktop {

namespace {

// Each tool's whole run; far longer than any takes.
constexpr auto kServerStartLimit = std::chrono::seconds(20);
// A server asked to end closes its clients and removes its socket well within this.
constexpr auto kServerEndLimit = std::chrono::seconds(10);

// Wraps text in single quotes so the shell sees it as one word, turning each embedded quote into
// '\'' (close, escaped quote, reopen): it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A file that cannot be opened gives empty text.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The display number Xvfb writes once it accepts connections: a line of digits alone.
std::optional<std::string> DisplayNumber(const std::filesystem::path& log) {
    // Only a line made of digits alone counts, so warnings the server writes to the same log are
    // passed over; a "1" line later becomes display ":1".
    std::istringstream lines(ReadAll(log));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
    }
    return std::nullopt;
}

// "0x400006" from the end of a line such as "window id # 0x400006" or "_NET_ACTIVE_WINDOW(WINDOW):
// window id # 0x400006".
unsigned long WindowIdIn(const std::string& text) {
    // rfind takes the last "0x", so any label before the id is skipped: "window id # 0x400006"
    // gives 4194310. Text without "0x" gives 0, which callers treat as no window.
    const std::size_t at = text.rfind("0x");
    return at == std::string::npos ? 0 : std::strtoul(text.c_str() + at, nullptr, 16);
}

std::string Hex(unsigned long window) {
    char text[32];
    // Turns an id back into the hex form that xprop and xwininfo take after -id, so 4194310
    // becomes "0x400006".
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// atoi skips the spaces after the label, so "Width: 1366" gives 1366; a missing label gives -1.
int Field(const std::string& text, const std::string& name) {
    const std::size_t at = text.find(name);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size());
}

// Found when the build was configured, and still there to run.
bool Installed(const std::string& program) {
    // An empty path means the program was not found at configure time.
    return !program.empty() && ::access(program.c_str(), X_OK) == 0;
}

// A missing or zero width or height, such as the -1 from an absent label, yields no rectangle.
std::optional<ScreenRect> RectOf(const std::string& info) {
    ScreenRect rect{Field(info, "Absolute upper-left X:"), Field(info, "Absolute upper-left Y:"),
                    Field(info, "Width:"), Field(info, "Height:")};
    if (rect.width <= 0 || rect.height <= 0) return std::nullopt;
    return rect;
}

}  // namespace

// Each early return leaves started.session empty, and the local unique_ptr then destroys the
// partial session, whose destructor ends whatever was already started. noServer marks a test to be
// skipped; failure marks one that must fail.
Started Session::Start(const std::filesystem::path& dir) {
    Started started;
    const std::string server = XVFB_PROGRAM;
    if (!Installed(server)) {
        started.noServer =
            "no X server can be started here: Xvfb is not installed (scripts/setup-deps "
            "installs xvfb)";
        return started;
    }
    std::unique_ptr<Session> session(new Session());
    session->m_dir = dir;
    const std::filesystem::path serverLog = dir / "xvfb.log";
    // The server picks a free display itself and names it on its standard error once it
    // accepts connections.
    session->m_server = std::make_unique<platform::testing::ChildProcess>(
        server,
        std::vector<std::string>{"-displayfd", "2", "-screen", "0", "1366x768x24", "-nolisten",
                                 "tcp", "-noreset"},
        serverLog);
    if (!session->m_server->Started()) {
        started.noServer = "no X server can be started here: " + server + " did not start";
        return started;
    }
    std::optional<std::string> number;
    // The poll also stops as soon as the server has exited, since a zero-length wait then has a
    // value, so a server that dies is reported with its log at once rather than after the 20 s
    // limit.
    const bool ready = WaitFor(
        [&] {
            number = DisplayNumber(serverLog);
            return number.has_value() ||
                   session->m_server->WaitFor(std::chrono::milliseconds(0)).has_value();
        },
        kServerStartLimit);
    if (!ready || !number) {
        started.noServer = "no X server can be started here: " + ReadAll(serverLog);
        return started;
    }
    // From here on the desktop can be had: what it lacks is a fault of the set-up, not a
    // reason to skip.
    std::string missing;
    for (const auto& [name, program] :
         {std::pair{"openbox", OPENBOX_PROGRAM}, std::pair{"xdotool", XDOTOOL_PROGRAM},
          std::pair{"xprop", XPROP_PROGRAM}, std::pair{"xwininfo", XWININFO_PROGRAM},
          std::pair{"xwd", XWD_PROGRAM}}) {
        // Names are joined with commas, e.g. "xprop, xwd".
        if (!Installed(program)) missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    if (!missing.empty()) {
        started.failure = "the X server runs, but desktop tools are missing: " + missing +
                          " (scripts/setup-deps installs openbox, xdotool, x11-utils and "
                          "x11-apps)";
        return started;
    }
    // DISPLAY is set before openbox starts, so openbox and every tool run later inherit it. The
    // ScopedEnv is a member, so the setting holds for the session's whole life.
    session->m_display = ":" + *number;
    session->m_displayVariable =
        std::make_unique<platform::testing::ScopedEnv>("DISPLAY", session->m_display.c_str());
    session->m_windowManager = std::make_unique<platform::testing::ChildProcess>(
        OPENBOX_PROGRAM, std::vector<std::string>{"--sm-disable"}, dir / "openbox.log");
    // Until openbox sets _NET_SUPPORTING_WM_CHECK on the root window, xprop prints no "0x", so
    // WindowIdIn gives 0 and polling goes on, up to WaitFor's default 30 s.
    const bool managed = WaitFor([&] {
        const auto check = session->Tool(XPROP_PROGRAM, {"-root", "_NET_SUPPORTING_WM_CHECK"});
        return check && WindowIdIn(*check) != 0;
    });
    if (!managed) {
        started.failure = "the X server runs, but the window manager did not start: " +
                          ReadAll(dir / "openbox.log");
        return started;
    }
    started.session = std::move(session);
    return started;
}

Session::~Session() {
    // The window manager before its server; each is killed and reaped by its own end. The
    // server is asked to end first: killed, it leaves its socket in the system's temporary
    // directory.
    m_windowManager.reset();
    // If the server has not ended within the limit, the reset that follows ends it by force.
    if (m_server && m_server->Signal(SIGTERM)) m_server->WaitFor(kServerEndLimit);
    m_server.reset();
}

std::optional<std::string> Session::Tool(const std::string& program,
                                         const std::vector<std::string>& args) const {
    // Every word is quoted, so names and typed text containing spaces or shell characters reach
    // the program unchanged.
    std::string command = Quoted(program);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    command += " 2>>" + Quoted((m_dir / "tools.log").string());
    // Output is read until end of file, so the whole of what the tool printed is kept, not just
    // its first buffer.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    // pclose gives the wait status, which is 0 only for a normal exit with code 0; output from a
    // failing tool is dropped.
    return ::pclose(pipe) == 0 ? std::optional<std::string>(output) : std::nullopt;
}

unsigned long Session::FindWindow(const std::string& name) const {
    // xdotool matches names as a pattern, so the anchors stop "Sorvane" from also matching
    // "Sorvane3". strtoul stops at the first newline, which keeps only the first id listed.
    const auto found = Tool(XDOTOOL_PROGRAM, {"search", "--name", "^" + name + "$"});
    return found ? std::strtoul(found->c_str(), nullptr, 10) : 0;
}

std::vector<unsigned long> Session::WindowsOfClass(const std::string& name) const {
    std::vector<unsigned long> windows;
    const auto found = Tool(XDOTOOL_PROGRAM, {"search", "--class", "^" + name + "$"});
    if (!found) return windows;
    std::istringstream lines(*found);
    // Lines that do not parse to a non-zero id are skipped.
    for (std::string line; std::getline(lines, line);)
        if (const unsigned long window = std::strtoul(line.c_str(), nullptr, 10))
            windows.push_back(window);
    return windows;
}

std::string Session::WmState(unsigned long window) const {
    const auto state = Tool(XPROP_PROGRAM, {"-id", Hex(window), "WM_STATE"});
    if (!state) return "";
    for (const char* name : {"Normal", "Iconic", "Withdrawn"})
        if (state->find(std::string("window state: ") + name) != std::string::npos) return name;
    return "";
}

unsigned long Session::ActiveWindow() const {
    const auto active = Tool(XPROP_PROGRAM, {"-root", "_NET_ACTIVE_WINDOW"});
    return active ? WindowIdIn(*active) : 0;
}

std::string Session::WindowName(unsigned long window) const {
    const auto name = Tool(XDOTOOL_PROGRAM, {"getwindowname", std::to_string(window)});
    if (!name) return "";
    // Drops the trailing newline and anything after it.
    return name->substr(0, name->find('\n'));
}

std::optional<ScreenRect> Session::FrameOf(unsigned long window) const {
    const auto tree = Tool(XWININFO_PROGRAM, {"-id", Hex(window), "-tree"});
    if (!tree) return std::nullopt;
    // A window that openbox manages has been reparented into its frame, so the parent window
    // reported here is the frame. Its label is 17 characters long; strtoul in base 16 skips the
    // space after it and accepts the "0x" prefix.
    const std::size_t at = tree->find("Parent window id:");
    if (at == std::string::npos) return std::nullopt;
    const unsigned long parent = std::strtoul(tree->c_str() + at + 17, nullptr, 16);
    const auto info = Tool(XWININFO_PROGRAM, {"-id", Hex(parent)});
    return info ? RectOf(*info) : std::nullopt;
}

std::optional<ScreenRect> Session::ClientOf(unsigned long window) const {
    const auto info = Tool(XWININFO_PROGRAM, {"-id", Hex(window)});
    return info ? RectOf(*info) : std::nullopt;
}

std::vector<unsigned long> Session::Stacking() const {
    std::vector<unsigned long> windows;
    const auto list = Tool(XPROP_PROGRAM, {"-root", "_NET_CLIENT_LIST_STACKING"});
    if (!list) return windows;
    // Collects every "0x" id in order, bottom of the stack first. Searching again from at + 2
    // moves past the prefix just read.
    for (std::size_t at = list->find("0x"); at != std::string::npos; at = list->find("0x", at + 2))
        windows.push_back(std::strtoul(list->c_str() + at, nullptr, 16));
    return windows;
}

bool Session::Activate(unsigned long window) const {
    return Tool(XDOTOOL_PROGRAM, {"windowactivate", std::to_string(window)}).has_value();
}

bool Session::Move(unsigned long window, int x, int y) const {
    return Tool(XDOTOOL_PROGRAM,
                {"windowmove", std::to_string(window), std::to_string(x), std::to_string(y)})
        .has_value();
}

bool Session::Type(const std::string& text) const {
    // Sends the keystrokes 20 ms apart.
    return Tool(XDOTOOL_PROGRAM, {"type", "--delay", "20", text}).has_value();
}

bool Session::Key(const std::string& key) const {
    return Tool(XDOTOOL_PROGRAM, {"key", key}).has_value();
}

bool Session::Click(unsigned long window, int x, int y) const {
    // With --window, the coordinates are relative to the client window. Moving the pointer and
    // clicking run in one xdotool invocation.
    return Tool(XDOTOOL_PROGRAM, {"mousemove", "--window", std::to_string(window),
                                  std::to_string(x), std::to_string(y), "click", "1"})
        .has_value();
}

bool Session::Drag(unsigned long window, int fromX, int fromY, int toX, int toY) const {
    const std::string id = std::to_string(window);
    // Press, move and release run in one invocation, so the button is never left held between tool
    // runs.
    return Tool(XDOTOOL_PROGRAM, {"mousemove", "--window", id, std::to_string(fromX),
                                  std::to_string(fromY), "mousedown", "1", "mousemove", "--window",
                                  id, std::to_string(toX), std::to_string(toY), "mouseup", "1"})
        .has_value();
}

bool Session::Screenshot(const std::filesystem::path& file) const {
    return Tool(XWD_PROGRAM, {"-root", "-silent", "-out", file.string()}).has_value();
}

std::optional<ScreenImage> Session::ScreenPixels() const {
    const std::filesystem::path file = m_dir / "screen.xwd";
    if (!Screenshot(file)) return std::nullopt;
    const std::string data = platform::testing::ReadFile(file);
    // The header: 25 big-endian 32-bit fields, then the window's name, then the colour map's
    // entries of 12 bytes each, then the rows.
    const auto field = [&](std::size_t index) -> std::uint32_t {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(data[index * 4 + i]);
        return value;
    };
    // 100 bytes is the 25 fixed header fields, checked before any field is read.
    if (data.size() < 100) return std::nullopt;
    const std::uint32_t headerSize = field(0), width = field(4), height = field(5);
    const std::uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
    const std::uint32_t colours = field(19);
    // Pixel rows start after the header, whose size includes the window name, plus 12 bytes for
    // each colour entry; a 100-byte header with 256 colours puts them at 3172.
    const std::size_t start = headerSize + static_cast<std::size_t>(colours) * 12;
    const std::uint32_t bytesPerPixel = bitsPerPixel / 8;
    // Rejects depths other than 3 or 4 bytes a pixel, and files too short for every row, so each
    // read below stays inside the data.
    if ((bytesPerPixel != 3 && bytesPerPixel != 4) || bytesPerLine < width * bytesPerPixel ||
        data.size() < start + static_cast<std::size_t>(bytesPerLine) * height)
        return std::nullopt;
    ScreenImage image{static_cast<int>(width), static_cast<int>(height), {}};
    image.pixels.reserve(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const char* row = data.data() + start + static_cast<std::size_t>(y) * bytesPerLine;
        for (std::uint32_t x = 0; x < width; ++x) {
            const char* at = row + static_cast<std::size_t>(x) * bytesPerPixel;
            std::uint32_t value = 0;
            for (std::uint32_t i = 0; i < bytesPerPixel; ++i) {
                // Byte order 0 is least significant byte first, so bytes are taken from the end:
                // the bytes 33 22 11 00 become 0x00112233.
                const std::uint32_t byte = byteOrder == 0 ? bytesPerPixel - 1 - i : i;
                value = value << 8 | static_cast<unsigned char>(at[byte]);
            }
            // The mask drops the top byte of a 4-byte pixel.
            image.pixels.push_back(value & 0xFFFFFF);
        }
    }
    return image;
}

}  // namespace desktop
