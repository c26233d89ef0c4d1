#pragma once
// The toolkit a dialog's window is made with. Two exist: the Qt toolkit (qt_toolkit.h) that
// the programs run on, and the fake (fake_toolkit.h) that keeps windows in memory for tests.
// Dialog code sees only this interface and Dialog, so it builds without Qt.
//
// The thread that makes the toolkit is the UI thread: every window is made and driven there.
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

#include "platform/ui/geometry.h"

namespace platform::ui {

class Dialog;
struct DialogTemplate;
class WindowBackend;

class Toolkit {
  public:
    virtual ~Toolkit();
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    bool OnUiThread() const { return std::this_thread::get_id() == m_uiThread; }

    // The neutral background of dialogs (the window system's button face).
    virtual Colour ButtonFaceColour() const = 0;

    // Calls a dialog refused, each also logged as a debug line: a UI-thread operation made on
    // another thread, and an operation on a control id the dialog lacks or whose kind has no
    // such state. Tests expect both to stay 0.
    std::size_t OffThreadCalls() const { return m_offThreadCalls.load(); }
    std::size_t MisaddressedCalls() const { return m_misaddressedCalls.load(); }

  protected:
    Toolkit();

  private:
    friend class Dialog;
    // Makes the window of `dialog`, hidden, with every control of the template. `parent` is
    // the window of the dialog's parent, if it has one.
    virtual std::unique_ptr<WindowBackend> CreateWindow(Dialog& dialog,
                                                        const DialogTemplate& layout,
                                                        WindowBackend* parent) = 0;

    std::thread::id m_uiThread;
    std::atomic<std::size_t> m_offThreadCalls{0};
    std::atomic<std::size_t> m_misaddressedCalls{0};
};

}  // namespace platform::ui
