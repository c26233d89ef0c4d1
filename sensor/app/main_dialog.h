#pragma once
// The main dialog as the application runs it: made once the toolkit is up, run modally for
// the program's whole working life, destroyed before the toolkit goes down.
#include <functional>
#include <memory>

#include "platform/ui/toolkit.h"

class ISorvaneMainDialog {
  public:
    virtual ~ISorvaneMainDialog() = default;
    // Returns when the dialog has ended; the result is not used.
    virtual int DoModal() = 0;
    // Any thread: asks the dialog to close as its close box does. False while its window is
    // not there (before the modal run has made it, after it has ended).
    virtual bool RequestClose() = 0;
};

// Makes the dialog on the toolkit the application has started.
using MainDialogFactory =
    std::function<std::unique_ptr<ISorvaneMainDialog>(platform::ui::Toolkit& toolkit)>;

// The program's own main dialog.
std::unique_ptr<ISorvaneMainDialog> MakeMainDialog(platform::ui::Toolkit& toolkit);
