/*
 * A shared 400 by 300 dialog layout with one control of each kind under fixed ids, and a Dialog
 * subclass that turns each notification it gets into a string appended to `events`. Tests remember
 * `events.size()` before acting and then compare only the later entries. The flags decide whether
 * OK, cancel and spin steps go on to their usual effect, and the std::function hooks let a test
 * add behaviour to init, cancel, timer, paint and application messages. The constructor registers
 * the click, selection and spin handlers, so they are in place before Create.
 */
#pragma once
// A dialog with one control of each kind that records every event it gets, for the tests of
// both toolkits.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace platform::ui::testing {

// Fixed ids, so a test can address a control through the dialog and, in the Qt test, find its
// widget by the id in decimal as object name.
inline constexpr int kLabel = 1001;
inline constexpr int kEdit = 1002;
inline constexpr int kReadOnly = 1003;
inline constexpr int kDigits = 1004;
inline constexpr int kButton = 1005;
inline constexpr int kCheck = 1006;
inline constexpr int kList = 1007;
inline constexpr int kSpin = 1008;
inline constexpr int kFrame = 1009;
inline constexpr int kPassword = 1010;
// kOther is the default button only when `defaultOther` is true.
inline constexpr int kOther = 1011;  // a second button, the default one where a test says so

// `defaultOther` passes straight into the kOther entry. The kNoId label has no id, so there is no
// way to address it.
inline DialogTemplate TestTemplate(std::string caption = "Test", bool defaultOther = false) {
    DialogTemplate layout;
    layout.caption = std::move(caption);
    // The Qt paint test expects a grabbed client image of exactly this size.
    layout.clientSize = {400, 300};
    layout.minimiseBox = true;
    layout.controls = {
        {.id = kFrame,
         .kind = ControlKind::GroupFrame,
         .text = "group",
         .rect = {200, 0, 200, 150}},
        {.id = kLabel, .kind = ControlKind::StaticText, .text = "label", .rect = {0, 0, 80, 16}},
        {.id = kNoId,
         .kind = ControlKind::StaticText,
         .text = "unaddressed",
         .rect = {0, 20, 80, 16}},
        {.id = kEdit, .kind = ControlKind::Edit, .text = "first", .rect = {0, 40, 80, 20}},
        {.id = kReadOnly, .kind = ControlKind::ReadOnlyEdit, .rect = {0, 60, 80, 20}},
        {.id = kDigits, .kind = ControlKind::DigitsEdit, .rect = {0, 80, 80, 20}},
        {.id = kPassword, .kind = ControlKind::PasswordEdit, .rect = {0, 100, 80, 20}},
        {.id = kButton, .kind = ControlKind::Button, .text = "button", .rect = {100, 0, 80, 20}},
        {.id = kCheck, .kind = ControlKind::CheckBox, .text = "check", .rect = {100, 20, 80, 20}},
        {.id = kList,
         .kind = ControlKind::DropDownList,
         .rect = {100, 40, 80, 20},
         .items = {"Driver", "Iron", "Putter"}},
        {.id = kSpin, .kind = ControlKind::UpDown, .rect = {100, 60, 16, 24}},
        {.id = kOther,
         .kind = ControlKind::Button,
         .text = "other",
         .rect = {100, 90, 80, 20},
         .defaultButton = defaultOther},
    };
    return layout;
}

// Each handler records its event first, so the record shows the order in which the toolkit
// delivered them.
class RecordingDialog : public Dialog {
  public:
    explicit RecordingDialog(Toolkit& toolkit, Dialog* parent = nullptr,
                             DialogTemplate layout = TestTemplate())
        : Dialog(toolkit, std::move(layout), parent) {
        // Registered in the constructor, before Create, so even clicks that come in during init
        // are recorded.
        OnClicked(kButton, [this] { Record("clicked button"); });
        OnClicked(kOther, [this] { Record("clicked other"); });
        OnClicked(kCheck, [this] {
            // The state is read when the click is handled, after the toggle. A box the program had
            // set on records "clicked check off".
            Record(std::string("clicked check ") + (IsChecked(kCheck) ? "on" : "off"));
        });
        OnSelected(kList, [this] { Record("selected " + std::to_string(Selection(kList))); });
        // Records the position and delta it was given, then returns `allowSpin` to the toolkit.
        // Example: a step up from 210 records "spin 210 1".
        OnSpin(kSpin, [this](int position, int delta) {
            Record("spin " + std::to_string(position) + " " + std::to_string(delta));
            return allowSpin;
        });
    }

    // Public, so test lambdas, such as posted callbacks, can add their own entries.
    void Record(std::string event) { events.push_back(std::move(event)); }

    std::vector<std::string> events;
    // With `okEnds` or `cancelEnds` false, the override only records, and the window stays open.
    bool okEnds = true;
    bool cancelEnds = true;
    bool allowSpin = true;
    std::function<void()> onInit;
    std::function<void()> beforeCancel;
    std::function<void(int)> onTimer;
    std::function<void(Painter&)> onPaint;
    std::function<std::int64_t(std::uint32_t, std::uint64_t, std::int64_t)> onMessage;

  protected:
    void OnInitDialog() override {
        Record("init");
        if (onInit) onInit();
    }
    void OnOK() override {
        Record("ok");
        if (okEnds) Dialog::OnOK();
    }
    void OnCancel() override {
        Record("cancel");
        // Runs after the record and before the base OnCancel, so the hook still sees the dialog's
        // window.
        if (beforeCancel) beforeCancel();
        if (cancelEnds) Dialog::OnCancel();
    }
    void OnTimer(int id) override {
        Record("timer " + std::to_string(id));
        if (onTimer) onTimer(id);
    }
    void OnPaint(Painter& painter) override {
        if (onPaint) {
            onPaint(painter);
        } else {
            // Without a hook, the base painting runs.
            Dialog::OnPaint(painter);
        }
    }
    void OnLButtonDown(Point p) override { Record(Describe("down", p)); }
    void OnLButtonUp(Point p) override { Record(Describe("up", p)); }
    void OnMouseMove(Point p) override { Record(Describe("move", p)); }
    void OnActivate(bool active, bool minimised) override {
        // The strings all begin with "activate", the prefix the Qt test's Since drops.
        Record(std::string("activate ") + (active ? "active" : "inactive") +
               (minimised ? " minimised" : ""));
    }
    std::int64_t OnAppMessage(std::uint32_t message, std::uint64_t wParam,
                              std::int64_t lParam) override {
        Record("message " + std::to_string(message) + " " + std::to_string(wParam) + " " +
               std::to_string(lParam));
        // Answers 0 when no hook is set.
        return onMessage ? onMessage(message, wParam, lParam) : 0;
    }

  private:
    // For example, ("down", {5, 7}) gives "down 5,7".
    static std::string Describe(const char* what, Point p) {
        return std::string(what) + " " + std::to_string(p.x) + "," + std::to_string(p.y);
    }
};

}  // namespace platform::ui::testing
