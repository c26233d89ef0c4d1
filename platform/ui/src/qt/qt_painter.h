/*
 * Puts the toolkit-neutral Painter calls onto a QPainter that someone else owns. In the window's
 * paint handling, one is made over a QPainter on the window's buffer and lives for a single Paint
 * delivery.
 */
#pragma once
// The painter over a QPainter: what OnPaint draws with on the Qt toolkit.
#include <QPainter>

#include "platform/ui/painter.h"

namespace platform::ui {

class QtPainter final : public Painter {
  public:
    explicit QtPainter(QPainter& painter) : m_painter(painter) {}

    void FillRect(const Rect& rect, Colour colour) override;
    void DrawRect(const Rect& rect, const Pen& pen) override;
    void DrawArc(const Rect& bounds, float startDegrees, float sweepDegrees,
                 const Pen& pen) override;
    void DrawLine(Point from, Point to, const Pen& pen) override;
    void DrawText(std::string_view text, Point topLeft, const Font& font, Colour colour) override;
    Size TextSize(std::string_view text, const Font& font) const override;
    void DrawGrey(const GreyFrame& frame, const Rect& destination) override;
    void DrawIcon(const ArgbImage& icon, Point topLeft) override;

  private:
    void UsePen(const Pen& pen);

    // A reference, not owned: the QPainter must stay alive and active for as long as this object
    // draws.
    QPainter& m_painter;
};

}  // namespace platform::ui
