// Until the main window is built, the program says so and ends instead of pretending to run.
#include <cstdio>

#include "app/main_dialog.h"

namespace {

class CPendingMainDialog final : public ISorvaneMainDialog {
  public:
    int DoModal() override {
        std::fputs(
            "Sorvane3: this build has no main window yet, so it cannot open the cameras or "
            "measure shots; it ends now.\n",
            stderr);
        return 0;
    }
};

}  // namespace

std::unique_ptr<ISorvaneMainDialog> MakeMainDialog(platform::ui::Toolkit&) {
    return std::make_unique<CPendingMainDialog>();
}
