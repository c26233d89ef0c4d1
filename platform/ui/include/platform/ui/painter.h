#pragma once
// Drawing in a dialog's client area: what Dialog::OnPaint gets.
//
// What callers may rely on:
// - Nothing is smoothed: every line, outline and arc lands on whole pixels, so a test can
//   compare pixels and draw lists exactly.
// - Pens are centred on the geometry. With a pen of width 1, an outline of Rect{x, y, w, h}
//   covers columns x to x + w and rows y to y + h, both ends included (w + 1 pixels across);
//   a line covers both of its end points. A fill of the same Rect covers [x, x + w) and
//   [y, y + h).
// - Angles are degrees clockwise on screen from the 3 o'clock direction, as y grows
//   downwards; an arc sweeping 360 degrees is the whole ellipse in its bounding rectangle.
// - Text is placed by the top-left corner of its line, not by its baseline. The font face is
//   used where it is installed; otherwise the toolkit falls back to a face that has the same
//   scripts (for "굴림체" the monospaced Korean "NanumGothicCoding"), then to its default.
// - A grey frame is drawn with one frame pixel per screen pixel when the destination has the
//   frame's size, and scaled to the nearest pixel otherwise.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/ui/geometry.h"

namespace platform::ui {

struct Pen {
    Colour colour{};
    int width = 1;
    bool operator==(const Pen&) const = default;
};

// An 8-bit picture borrowed for one draw call: `width` bytes a row, top row first.
struct GreyFrame {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> pixels{};
    // The colour of each pixel value; an empty palette is the grey ramp (value v is the grey
    // v, v, v). Values beyond a shorter palette are black.
    std::span<const Colour> palette{};
    // True when there is nothing to draw: no pixels, or fewer than width x height.
    bool Empty() const {
        return width <= 0 || height <= 0 ||
               pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
};

class Painter {
  public:
    virtual ~Painter() = default;

    // A solid brush over the rectangle.
    virtual void FillRect(const Rect& rect, Colour colour) = 0;
    virtual void DrawRect(const Rect& rect, const Pen& pen) = 0;
    virtual void DrawArc(const Rect& bounds, float startDegrees, float sweepDegrees,
                         const Pen& pen) = 0;
    // The outline of the ellipse in `bounds`: an arc from 0 sweeping 360 degrees (and so it
    // records as one).
    void DrawEllipse(const Rect& bounds, const Pen& pen) { DrawArc(bounds, 0.0f, 360.0f, pen); }
    virtual void DrawLine(Point from, Point to, const Pen& pen) = 0;
    // UTF-8 text in a solid brush of `colour`, its line's top-left corner at `topLeft`.
    virtual void DrawText(std::string_view text, Point topLeft, const Font& font,
                          Colour colour) = 0;
    // The box DrawText fills with that text from its top-left corner: the line's advance
    // across and its height, so that a caller can keep a text whole inside an area.
    virtual Size TextSize(std::string_view text, const Font& font) const = 0;
    // Draws nothing for an empty frame.
    virtual void DrawGrey(const GreyFrame& frame, const Rect& destination) = 0;
    // The picture at its own size; nothing for an empty one.
    virtual void DrawIcon(const ArgbImage& icon, Point topLeft) = 0;
};

}  // namespace platform::ui
