#pragma once
// A painter that draws nothing and records every call, so that a test compares what a dialog
// paints with an exact list:
//
//   RecordingPainter painter;
//   dialog's OnPaint(painter) (FakeWindow::Paint does this)
//   EXPECT_EQ(painter.Ops(), (std::vector<DrawOp>{
//       DrawOp::Grey(frame, {46, 20, 320, 320}),
//       DrawOp::Outline({46, 20, 0, 0}, {kGreen, 1}),
//   }));
//
// Each op holds only what its call passed; the fields a kind does not use stay at their
// defaults, so two ops are equal exactly when the calls were. A grey frame is recorded by its
// size and a fingerprint of its pixels and effective palette, not by a copy.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/painter.h"

namespace platform::ui {

enum class DrawKind { Fill, Outline, Arc, Line, Text, Grey, Icon };

struct DrawOp {
    DrawKind kind = DrawKind::Fill;
    Rect rect;      // fill, outline, arc bounds, grey destination
    Point from;     // line start, text and icon top-left
    Point to;       // line end
    Pen pen;        // outline, arc, line
    Colour colour;  // fill, text
    float startDegrees = 0.0f;
    float sweepDegrees = 0.0f;
    std::string text;
    Font font;
    Size imageSize;                 // grey frame, icon
    std::uint64_t fingerprint = 0;  // grey frame, icon

    static DrawOp Fill(const Rect& rect, Colour colour);
    static DrawOp Outline(const Rect& rect, const Pen& pen);
    static DrawOp Arc(const Rect& bounds, float startDegrees, float sweepDegrees, const Pen& pen);
    // What DrawEllipse records.
    static DrawOp Ellipse(const Rect& bounds, const Pen& pen);
    static DrawOp Line(Point from, Point to, const Pen& pen);
    static DrawOp Text(std::string text, Point topLeft, const Font& font, Colour colour);
    static DrawOp Grey(const GreyFrame& frame, const Rect& destination);
    static DrawOp Icon(const ArgbImage& icon, Point topLeft);

    bool operator==(const DrawOp&) const = default;
};

// The same for frames that look the same: an empty palette and the grey ramp are one.
std::uint64_t Fingerprint(const GreyFrame& frame);
std::uint64_t Fingerprint(const ArgbImage& image);

// One line per op, as a test failure shows it.
std::ostream& operator<<(std::ostream& out, const DrawOp& op);

class RecordingPainter final : public Painter {
  public:
    // How wide and high a text is taken to be: by default every character (code point) half
    // the font's pixel size across and the pixel size high, as a monospaced face's Latin
    // letters are; a test of a real toolkit's measure passes that one.
    using Measure = std::function<Size(std::string_view text, const Font& font)>;
    RecordingPainter() = default;
    explicit RecordingPainter(Measure measure) : m_measure(std::move(measure)) {}

    void FillRect(const Rect& rect, Colour colour) override;
    void DrawRect(const Rect& rect, const Pen& pen) override;
    void DrawArc(const Rect& bounds, float startDegrees, float sweepDegrees,
                 const Pen& pen) override;
    void DrawLine(Point from, Point to, const Pen& pen) override;
    void DrawText(std::string_view text, Point topLeft, const Font& font, Colour colour) override;
    Size TextSize(std::string_view text, const Font& font) const override;
    // Empty frames and icons are not recorded, as they draw nothing.
    void DrawGrey(const GreyFrame& frame, const Rect& destination) override;
    void DrawIcon(const ArgbImage& icon, Point topLeft) override;

    const std::vector<DrawOp>& Ops() const { return m_ops; }
    void Clear() { m_ops.clear(); }

  private:
    Measure m_measure;
    std::vector<DrawOp> m_ops;
};

}  // namespace platform::ui
