#include "qt_fonts.h"

#include <QFontMetrics>
#include <string_view>

namespace platform::ui {

namespace {

// Korean faces of the window system the dialogs come from, with an installed face of the
// same kind (fonts-nanum): monospaced for the "-체" faces, proportional for the others.
struct Fallback {
    std::string_view face;
    const char* fallback;
};
constexpr Fallback kFallbacks[] = {
    {"굴림체", "NanumGothicCoding"}, {"GulimChe", "NanumGothicCoding"},
    {"돋움체", "NanumGothicCoding"}, {"DotumChe", "NanumGothicCoding"},
    {"굴림", "NanumGothic"},         {"Gulim", "NanumGothic"},
    {"돋움", "NanumGothic"},         {"Dotum", "NanumGothic"},
};

}  // namespace

QStringList FontFamilies(const std::string& face) {
    QStringList families{QString::fromStdString(face)};
    for (const Fallback& entry : kFallbacks) {
        if (entry.face == face) families.append(QString::fromUtf8(entry.fallback));
    }
    return families;
}

QFont ToQFont(const Font& font) {
    QFont result;
    result.setFamilies(FontFamilies(font.face));
    if (font.pixelSize > 0) result.setPixelSize(font.pixelSize);
    result.setWeight(static_cast<QFont::Weight>(font.weight));
    result.setItalic(font.italic);
    return result;
}

Size QtTextSize(std::string_view text, const Font& font) {
    const QFontMetrics metrics(ToQFont(font));
    const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return {metrics.horizontalAdvance(line), metrics.height()};
}

}  // namespace platform::ui
