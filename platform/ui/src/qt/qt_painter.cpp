/*
 * Carries out the painter's operations on a QPainter, converting colours, rects and fonts to their
 * Qt forms. Every outline call sets its pen first and clears the brush. Text is placed by its
 * top-left corner, grey frames are drawn as 8-bit grey or palette images, and icons are drawn as
 * ARGB32.
 */
#include "qt_painter.h"

#include <QFontMetrics>
#include <QImage>
#include <QList>
#include <cmath>

#include "qt_fonts.h"

namespace platform::ui {

namespace {

// The value is taken as is, with alpha in the top byte.
QColor ToQColor(Colour colour) {
    return QColor::fromRgba(colour.argb);
}

QRect ToQRect(const Rect& rect) {
    return QRect(rect.x, rect.y, rect.width, rect.height);
}

// True only for exactly 256 opaque entries where entry v is v in every channel (entry 0x80 is
// 0xFF808080). Such a palette changes nothing, so the pixels can be drawn as grey directly.
bool IsGreyRamp(std::span<const Colour> palette) {
    if (palette.size() != 256) return false;
    for (std::size_t value = 0; value < palette.size(); ++value) {
        if (palette[value].argb != (0xFF000000u | static_cast<std::uint32_t>(value) * 0x010101u))
            return false;
    }
    return true;
}

}  // namespace

// The brush is cleared, so DrawRect draws an outline only.
void QtPainter::UsePen(const Pen& pen) {
    // Square caps, so that a line covers both of its end points, as the header promises.
    m_painter.setPen(
        QPen(ToQColor(pen.colour), pen.width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    m_painter.setBrush(Qt::NoBrush);
}

void QtPainter::FillRect(const Rect& rect, Colour colour) {
    m_painter.fillRect(ToQRect(rect), ToQColor(colour));
}

void QtPainter::DrawRect(const Rect& rect, const Pen& pen) {
    UsePen(pen);
    m_painter.drawRect(ToQRect(rect));
}

// Both angles are negated, so positive degrees turn clockwise on screen: start 90, sweep 45 become
// -1440 and -720.
void QtPainter::DrawArc(const Rect& bounds, float startDegrees, float sweepDegrees,
                        const Pen& pen) {
    UsePen(pen);
    // Qt counts sixteenths of a degree, counter-clockwise.
    m_painter.drawArc(ToQRect(bounds), static_cast<int>(std::lround(-startDegrees * 16.0f)),
                      static_cast<int>(std::lround(-sweepDegrees * 16.0f)));
}

void QtPainter::DrawLine(Point from, Point to, const Pen& pen) {
    UsePen(pen);
    m_painter.drawLine(QPoint(from.x, from.y), QPoint(to.x, to.y));
}

// Qt places text by its baseline, so the ascent is added: with an ascent of 11, a top at y 20
// draws on baseline 31.
void QtPainter::DrawText(std::string_view text, Point topLeft, const Font& font, Colour colour) {
    const QFont qfont = ToQFont(font);
    m_painter.setFont(qfont);
    m_painter.setPen(ToQColor(colour));
    const QFontMetrics metrics(qfont);
    m_painter.drawText(QPoint(topLeft.x, topLeft.y + metrics.ascent()),
                       QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

Size QtPainter::TextSize(std::string_view text, const Font& font) const {
    return QtTextSize(text, font);
}

// The row stride equals the width, so the pixels must be packed one byte each with no row padding.
// The image is scaled to fill the destination.
void QtPainter::DrawGrey(const GreyFrame& frame, const Rect& destination) {
    if (frame.Empty()) return;
    // The frame is borrowed, not copied: the image only points at its pixels for this call.
    if (frame.palette.empty() || IsGreyRamp(frame.palette)) {
        const QImage image(frame.pixels.data(), frame.width, frame.height, frame.width,
                           QImage::Format_Grayscale8);
        m_painter.drawImage(ToQRect(destination), image);
        return;
    }
    QImage image(frame.pixels.data(), frame.width, frame.height, frame.width,
                 QImage::Format_Indexed8);
    // Entries the palette lacks stay opaque black; entries past 256 are ignored.
    QList<QRgb> table(256, 0xFF000000u);
    for (std::size_t value = 0; value < frame.palette.size() && value < 256; ++value) {
        table[static_cast<qsizetype>(value)] = frame.palette[value].argb;
    }
    image.setColorTable(table);
    m_painter.drawImage(ToQRect(destination), image);
}

// Four bytes per pixel with packed rows; the icon is drawn at its own size, not scaled.
void QtPainter::DrawIcon(const ArgbImage& icon, Point topLeft) {
    if (icon.Empty()) return;
    const QImage image(reinterpret_cast<const uchar*>(icon.pixels.data()), icon.width, icon.height,
                       icon.width * 4, QImage::Format_ARGB32);
    m_painter.drawImage(QPoint(topLeft.x, topLeft.y), image);
}

}  // namespace platform::ui
