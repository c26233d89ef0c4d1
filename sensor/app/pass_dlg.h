#pragma once
// The window lock's prompt (template 131): a small bordered window without caption, always on
// top, that asks for the password while the main window is minimised. The right password
// (or the first one typed when "pass.txt" does not exist yet) unlocks: the main window is
// restored once the prompt has gone; a wrong one closes the prompt without a word and the
// window stays minimised. It closes by itself after 20 s, and keeps itself in front with its
// edit focused every second.
#include "platform/ui/dialog.h"

inline constexpr int LOCK_CLOSE_TIMER = 1000;
inline constexpr int LOCK_FOCUS_TIMER = 1001;

namespace dlg131 {

inline constexpr int kPassword = 1082;

}  // namespace dlg131

class CPassDlg : public platform::ui::Dialog {
  public:
    // `mainDialog` is the window the prompt locks: its parent.
    CPassDlg(platform::ui::Toolkit& toolkit, platform::ui::Dialog& mainDialog);
    ~CPassDlg() override;

    // The prompt closed on the right password: the caller restores the main window, once the
    // prompt's run has ended. A window manager does not bring back a minimised window while a
    // modal prompt over it is still shown, so a restore from inside the prompt is lost.
    bool Unlocked() const { return m_unlocked; }

  protected:
    void OnInitDialog() override;
    void OnOK() override { OnConfirm(); }
    void OnCancel() override;
    void OnTimer(int id) override;

  private:
    void OnConfirm();
    // No longer the open prompt.
    void Release();

    bool m_unlocked = false;
};

// The open prompt, or null: the main window sets it when it opens one, and every way of
// closing the prompt clears it.
extern CPassDlg* g_pPassDlg;

platform::ui::DialogTemplate PassDlgTemplate();
