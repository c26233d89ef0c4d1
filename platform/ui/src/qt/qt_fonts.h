#pragma once
// Our fonts as Qt fonts, with a fallback face for the faces of the window system the dialogs
// were laid out on.
#include <QFont>
#include <QString>
#include <QStringList>

#include "platform/ui/geometry.h"

namespace platform::ui {

// The face itself first, then its fallback (if it has one); Qt takes the first installed.
QStringList FontFamilies(const std::string& face);
QFont ToQFont(const Font& font);
// What a QtPainter's TextSize says.
Size QtTextSize(std::string_view text, const Font& font);

}  // namespace platform::ui
