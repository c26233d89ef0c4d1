/*
 * Builds the prompt's template and runs its life: OnInitDialog starts the close and focus timers,
 * and confirming checks the typed text against the password file and records whether it unlocks.
 * Every way out clears g_pPassDlg through Release. The main window reads Unlocked once the run has
 * returned.
 */
#include "app/pass_dlg.h"

#include <string>

#include "app/password_record.h"

namespace ui = platform::ui;
using namespace dlg131;

CPassDlg* g_pPassDlg = nullptr;

namespace {

constexpr int kClosePeriodMs = 20000;
constexpr int kFocusPeriodMs = 1000;

}  // namespace

ui::DialogTemplate PassDlgTemplate() {
    ui::DialogTemplate t;
    t.clientSize = {354, 109};
    t.font = ui::Font{.face = "MS Shell Dlg", .pixelSize = 11};
    t.titleBar = false;
    t.alwaysOnTop = true;
    t.controls = {
        {.kind = ui::ControlKind::StaticText,
         .text = "Input Password : ",
         .rect = {14, 24, 100, 20}},
        {.id = kPassword, .kind = ui::ControlKind::PasswordEdit, .rect = {118, 20, 222, 24}},
        {.id = ui::kIdOk,
         .kind = ui::ControlKind::Button,
         .text = "Confirm",
         .rect = {170, 66, 80, 26},
         .defaultButton = true},
        {.id = ui::kIdCancel,
         .kind = ui::ControlKind::Button,
         .text = "Cancel",
         .rect = {260, 66, 80, 26}},
    };
    return t;
}

CPassDlg::CPassDlg(ui::Toolkit& toolkit, ui::Dialog& mainDialog)
    : Dialog(toolkit, PassDlgTemplate(), &mainDialog) {}

CPassDlg::~CPassDlg() {
    // A prompt whose run failed never reached a close path.
    Release();
}

void CPassDlg::OnInitDialog() {
    SetTimer(LOCK_CLOSE_TIMER, kClosePeriodMs);
    SetTimer(LOCK_FOCUS_TIMER, kFocusPeriodMs);
    SetFocus(kPassword);
}

void CPassDlg::OnTimer(int id) {
    if (id == LOCK_CLOSE_TIMER) {
        KillTimer(LOCK_CLOSE_TIMER);
        // The timer is killed first so that it cannot fire again before the posted close is
        // handled.
        PostClose();
    } else if (id == LOCK_FOCUS_TIMER) {
        BringToFront();
        SetFocus(kPassword);
    }
    // The base handler still sees every timer id, these two included.
    Dialog::OnTimer(id);
}

void CPassDlg::OnConfirm() {
    std::string typed = Text(kPassword);
    // Empty input is ignored: the prompt stays open and the file is not touched, so an empty
    // password is never stored on first use.
    if (typed.empty()) return;
    // The edit is emptied and the local copy wiped after the check, so the typed text stays in
    // neither place.
    SetText(kPassword, "");
    const password::Outcome outcome = password::CheckPassword(PASSWORD_FILE, typed);
    password::Wipe(typed);
    // Released before the main window's restore: its activation must not find the prompt
    // still open and lock again.
    Release();
    // A wrong password still ends with kIdOk; only m_unlocked tells the outcomes apart.
    m_unlocked = password::Unlocks(outcome);
    EndDialog(ui::kIdOk);
}

void CPassDlg::OnCancel() {
    Release();
    EndDialog(ui::kIdCancel);
}

void CPassDlg::Release() {
    // Clears the pointer only when it names this prompt, so another prompt's entry is left alone.
    // A second call, as the destructor makes after a close, changes nothing.
    if (g_pPassDlg == this) g_pPassDlg = nullptr;
}
