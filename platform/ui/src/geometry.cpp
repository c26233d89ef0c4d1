/*
 * Writes the geometry and drawing types to an output stream as short readable text: a Point as
 * "(3, 4)", a Size as "640x480", and a Rect as "{x, y, width, height}".
 */
#include "platform/ui/geometry.h"

#include <cstdio>

namespace platform::ui {

std::ostream& operator<<(std::ostream& out, const Point& point) {
    return out << '(' << point.x << ", " << point.y << ')';
}

std::ostream& operator<<(std::ostream& out, const Size& size) {
    return out << size.width << 'x' << size.height;
}

std::ostream& operator<<(std::ostream& out, const Rect& rect) {
    return out << '{' << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height
               << '}';
}

// Always eight upper-case hex digits after 0x, for example "0xFF00FF00"; ten characters plus the
// terminator fit the buffer.
std::ostream& operator<<(std::ostream& out, const Colour& colour) {
    char text[12];
    std::snprintf(text, sizeof text, "0x%08X", colour.argb);
    return out << text;
}

// For example: "Sans" 12px weight 400 italic.
std::ostream& operator<<(std::ostream& out, const Font& font) {
    out << '"' << font.face << "\" " << font.pixelSize << "px weight " << font.weight;
    if (font.italic) out << " italic";
    return out;
}

}  // namespace platform::ui
