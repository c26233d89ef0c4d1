#pragma once
// A dialog's window on Qt: a top-level widget with one child widget per control.
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QImage>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "../window_backend.h"

namespace platform::ui {

// The event that makes a window run its dialog's posted tasks.
inline const QEvent::Type kRunPostedEvent = static_cast<QEvent::Type>(QEvent::User + 24);

// An up-down: two arrow buttons that report steps; the range and position live here.
class QtUpDown final : public QWidget {
  public:
    QtUpDown(QWidget* parent, bool horizontal, std::function<void(int delta)> onStep);

    int low = 0;
    int high = 100;
    int position = 0;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool m_horizontal;
    QToolButton* m_up;
    QToolButton* m_down;
};

class QtWindow final : public QWidget {
  public:
    QtWindow(Dialog& dialog, const DialogTemplate& layout, QWidget* parent);

    // The dialog hears nothing more from this window.
    void Detach() { m_detached = true; }
    // Runs `deliver` as one event for the dialog; nothing once detached.
    void Deliver(const std::function<void()>& deliver);
    bool InEvent() const { return m_eventDepth > 0; }
    Dialog& Owner() const { return m_dialog; }

    ControlBackend* Control(int id);
    std::map<int, int> timers;  // our id -> Qt's
    QEventLoop* loop = nullptr;
    bool ended = false;
    int result = 0;

  protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void AddControl(const ControlSpec& spec);

    Dialog& m_dialog;
    std::map<int, std::unique_ptr<ControlBackend>> m_controls;
    std::vector<std::unique_ptr<ControlBackend>> m_unaddressed;
    QImage m_buffer;
    bool m_detached = false;
    int m_eventDepth = 0;
};

class QtWindowBackend final : public WindowBackend {
  public:
    QtWindowBackend(Dialog& dialog, const DialogTemplate& layout, QWidget* parent);
    ~QtWindowBackend() override;

    QWidget* Widget() const { return m_window; }

    ControlBackend* Control(int id) override;
    void SetCaption(std::string_view caption) override;
    std::string Caption() const override;
    void SetIcon(const ArgbImage& icon) override;
    void Show(bool modal) override;
    void Minimise() override;
    void Restore() override;
    bool Minimised() const override;
    void Activate() override;
    void SetAlwaysOnTop(bool onTop) override;
    void Move(Point topLeft) override;
    void ResizeClient(Size size) override;
    Rect FrameRect() const override;
    Size ClientSize() const override;
    Point ClientOrigin() const override;
    void Invalidate(const Rect& rect) override;
    void SetTimer(int id, int milliseconds) override;
    void KillTimer(int id) override;
    void CloseFileDialog() override;
    void WakeForPosts() override;
    int RunModal() override;
    void EndModal(int result) override;
    std::optional<std::filesystem::path> OpenFile(const OpenFileOptions& options) override;
    std::optional<ArgbImage> Grab() const override;
    bool SaveImage(const std::filesystem::path& png) const override;

  private:
    // Owned here alone: a dialog over another is a window of its own that only stays above
    // its parent, so no parent's teardown can take it away under its dialog.
    QtWindow* const m_window;
    // The open-file dialog while it runs, so that the window's end can end it too.
    QPointer<QFileDialog> m_fileDialog;
};

}  // namespace platform::ui
