/*
 * Builds template 135 in code and moves the 18 band values between its edits and the bands file.
 * kDialogOrder maps each row to a band, so the left column holds bands 0, 2, ..., 16 and the right
 * column 1, 3, ..., 17, and both reading and saving walk that order. OnInitDialog reads one
 * snapshot of the file. OnOK gathers every edit into one batch, checking each as it is added, and
 * commits only if all of them pass.
 */
#include "app/angle_speed_dlg.h"

#include <array>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/sensor_helpers.h"
#include "handoff/vangle_adj.h"
#include "platform/fs.h"
#include "platform/profile.h"

namespace ui = platform::ui;
namespace profile = platform::profile;
using namespace dlg135;

namespace {

// The bands as the dialog reads and writes them: its left column, then its right one.
constexpr std::array<int, VANGLE_BAND_COUNT> kDialogOrder = {0, 2, 4, 6, 8, 10, 12, 14, 16,
                                                             1, 3, 5, 7, 9, 11, 13, 15, 17};
// A value is read into a buffer of this many bytes, its terminator included.
constexpr std::size_t kValueBuffer = 256;

// Layout is in client pixels: rows are 28 apart and 20 high, and the right column sits 288 to the
// right of the left.
constexpr ui::Size kClientSize{575, 302};
constexpr int kColumnWidth = 288;
constexpr int kLeft = 12;
constexpr int kTop = 12;
constexpr int kRowPitch = 28;
constexpr int kRowHeight = 20;

// Band 0 is 1114 and band 17 is 1131, just below kMessage.
int EditOf(int band) {
    return kFirstEdit + band;
}

// "1 ~ 5" for the band "1~", "86 ~ 90" for "86~".
std::string BandLabel(int band) {
    const int lower = VANGLE_BANDS[static_cast<std::size_t>(band)].lower;
    return std::to_string(lower + 1) + " ~ " + std::to_string(lower + 5);
}

std::filesystem::path BandsFile() {
    std::error_code ignored;
    // Without a working directory the name alone still means it.
    return platform::fs::JoinPath(
        {std::filesystem::current_path(ignored).string(), VANGLE_ADJ_FILE});
}

ui::ControlSpec Label(std::string text, int x, int y, int width) {
    return {.kind = ui::ControlKind::StaticText,
            .text = std::move(text),
            .rect = {x, y, width, kRowHeight}};
}

// "Angle :", the band, "º", "=>", "Speed :", "+", the edit, "%".
void BandRow(std::vector<ui::ControlSpec>& out, int band, int x, int y) {
    out.push_back(Label("Angle :", x, y, 44));
    out.push_back(Label(BandLabel(band), x + 46, y, 50));
    out.push_back(Label("º", x + 98, y, 10));
    out.push_back(Label("=>", x + 112, y, 18));
    out.push_back(Label("Speed :", x + 134, y, 46));
    out.push_back(Label("+", x + 182, y, 10));
    // The edit spans x+194 to x+254, and the "%" ends at x+272, inside the 288-wide column.
    out.push_back(
        {.id = EditOf(band), .kind = ui::ControlKind::Edit, .rect = {x + 194, y, 60, kRowHeight}});
    out.push_back(Label("%", x + 258, y, 14));
}

}  // namespace

ui::DialogTemplate AngleSpeedTemplate() {
    ui::DialogTemplate t;
    t.caption = "Angle - Speed";
    t.clientSize = kClientSize;
    t.font = ui::Font{.face = "MS Shell Dlg", .pixelSize = 11};
    // Rows 0 to 8 go left and 9 to 17 go right, each at line row % 9. Row 10, for example, is the
    // right column's second line, 12 + 28 = 40 from the top, holding band 3.
    for (std::size_t row = 0; row < kDialogOrder.size(); ++row) {
        const int column = row < kDialogOrder.size() / 2 ? 0 : 1;
        const int line = static_cast<int>(row % (kDialogOrder.size() / 2));
        BandRow(t.controls, kDialogOrder[row], kLeft + column * kColumnWidth,
                kTop + line * kRowPitch);
    }
    // 302 - 12 - 26 = 264, so the 26-high button ends 12 above the client's bottom and the message
    // sits 3 lower. The ninth row ends above both, at 236 + 20 = 256.
    const int bottom = kClientSize.height - kTop - 26;
    t.controls.push_back({.id = kMessage,
                          .kind = ui::ControlKind::StaticText,
                          .rect = {kLeft, bottom + 3, 460, kRowHeight}});
    // The button's left edge is at 575 - 12 - 80 = 483, right-aligned with the 12-pixel margin.
    t.controls.push_back({.id = ui::kIdOk,
                          .kind = ui::ControlKind::Button,
                          .text = "확인",
                          .rect = {kClientSize.width - kLeft - 80, bottom, 80, 26},
                          .defaultButton = true});
    return t;
}

CAngleSpeed::CAngleSpeed(ui::Toolkit& toolkit, ui::Dialog* parent)
    : Dialog(toolkit, AngleSpeedTemplate(), parent) {}

void CAngleSpeed::OnInitDialog() {
    const std::filesystem::path file = BandsFile();
    std::error_code error;
    const profile::Snapshot ini = profile::Snapshot::Load(file, error);
    // A file that cannot be read is reported, yet every edit is still filled, with a missing value
    // showing "0".
    ReportNotReadable(file.native(), error);
    for (const int band : kDialogOrder) {
        std::array<char, kValueBuffer> value{};
        ini.ReadString(VANGLE_ADJ_SECTION, VANGLE_BANDS[static_cast<std::size_t>(band)].key, "0",
                       value);
        SetText(EditOf(band), value.data());
    }
}

void CAngleSpeed::OnOK() {
    profile::Batch batch;
    for (const int band : kDialogOrder) {
        // As typed: the analysis takes a value's leading integer, 0 when it has none.
        batch.Set(VANGLE_ADJ_SECTION, VANGLE_BANDS[static_cast<std::size_t>(band)].key,
                  Text(EditOf(band)));
        // Each new entry is checked at once, so the first bad field in dialog order is named and
        // focused, and nothing is written.
        if (!profile::IsWritable(batch.Entries().back())) {
            SetText(kMessage, "Not saved: the speed of " + BandLabel(band) + " holds a line break");
            SetFocus(EditOf(band));
            return;
        }
    }
    const std::filesystem::path file = BandsFile();
    std::error_code error;
    // One commit writes all 18 values; if it fails, the dialog stays open and shows the reason.
    if (!batch.Commit(file, error)) {
        ReportNotWritten(file.native(), error);
        SetText(kMessage, std::string("Not saved: ") + VANGLE_ADJ_FILE + " cannot be written");
        return;
    }
    // The dialog closes only after a successful write.
    EndDialog(ui::kIdOk);
}
