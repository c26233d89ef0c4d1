/*
 * Records what a dialog paints as a list of DrawOp values instead of drawing it, so a paint can be
 * compared or printed as text. Each Painter call appends one op built by a DrawOp factory. Images
 * are not kept; each is reduced to its size and a 64-bit FNV-1a fingerprint. operator<< writes an
 * op as one readable line. TextSize measures with m_measure when one is set, and otherwise with a
 * fixed-width estimate.
 */
#include "platform/ui/recording_painter.h"

#include <cstdio>

namespace platform::ui {

namespace {

// FNV-1a: stable across runs and builds, so that a fingerprint can be written into a test.
class Fnv {
  public:
    void Add(std::uint8_t byte) {
        // FNV-1a order: xor the byte in first, then multiply by the 64-bit FNV prime.
        m_hash ^= byte;
        m_hash *= 0x100000001B3ull;
    }
    void Add32(std::uint32_t value) {
        // Lowest byte first, whatever the host's byte order: 0x11223344 adds 0x44, 0x33, 0x22,
        // 0x11.
        for (int shift = 0; shift < 32; shift += 8) Add(static_cast<std::uint8_t>(value >> shift));
    }
    std::uint64_t Value() const { return m_hash; }

  private:
    std::uint64_t m_hash = 0xCBF29CE484222325ull;
};

std::uint32_t PaletteColour(const GreyFrame& frame, std::uint8_t value) {
    // An empty palette means a grey ramp, so value 0x80 gives 0xFF808080. A value past the end of
    // a short palette gives opaque black.
    if (frame.palette.empty()) return 0xFF000000u | value * 0x010101u;
    return value < frame.palette.size() ? frame.palette[value].argb : 0xFF000000u;
}

const char* KindName(DrawKind kind) {
    switch (kind) {
        case DrawKind::Fill:
            return "Fill";
        case DrawKind::Outline:
            return "Outline";
        case DrawKind::Arc:
            return "Arc";
        case DrawKind::Line:
            return "Line";
        case DrawKind::Text:
            return "Text";
        case DrawKind::Grey:
            return "Grey";
        case DrawKind::Icon:
            return "Icon";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, const Pen& pen) {
    return out << "pen " << pen.colour << " width " << pen.width;
}

}  // namespace

std::uint64_t Fingerprint(const GreyFrame& frame) {
    Fnv fnv;
    // Every empty frame gets the bare starting value, whatever its palette.
    if (frame.Empty()) return fnv.Value();
    fnv.Add32(static_cast<std::uint32_t>(frame.width));
    fnv.Add32(static_cast<std::uint32_t>(frame.height));
    const std::size_t count =
        static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    // Needs `pixels` to hold at least width × height entries.
    for (std::size_t i = 0; i < count; ++i) fnv.Add(frame.pixels[i]);
    // All 256 resolved colours are hashed, not the palette as stored. Frames with the same pixels
    // but different palettes therefore differ, while an empty palette hashes the same as an
    // explicit 256-entry grey ramp.
    for (int value = 0; value < 256; ++value) {
        fnv.Add32(PaletteColour(frame, static_cast<std::uint8_t>(value)));
    }
    return fnv.Value();
}

std::uint64_t Fingerprint(const ArgbImage& image) {
    Fnv fnv;
    if (image.Empty()) return fnv.Value();
    // Width and height go in first, so 2×3 and 3×2 images with the same pixels still differ.
    fnv.Add32(static_cast<std::uint32_t>(image.width));
    fnv.Add32(static_cast<std::uint32_t>(image.height));
    for (std::uint32_t pixel : image.pixels) fnv.Add32(pixel);
    return fnv.Value();
}

DrawOp DrawOp::Fill(const Rect& rect, Colour colour) {
    DrawOp op;
    op.kind = DrawKind::Fill;
    op.rect = rect;
    op.colour = colour;
    return op;
}

DrawOp DrawOp::Outline(const Rect& rect, const Pen& pen) {
    DrawOp op;
    op.kind = DrawKind::Outline;
    op.rect = rect;
    op.pen = pen;
    return op;
}

DrawOp DrawOp::Arc(const Rect& bounds, float startDegrees, float sweepDegrees, const Pen& pen) {
    DrawOp op;
    op.kind = DrawKind::Arc;
    op.rect = bounds;
    op.startDegrees = startDegrees;
    op.sweepDegrees = sweepDegrees;
    op.pen = pen;
    return op;
}

DrawOp DrawOp::Ellipse(const Rect& bounds, const Pen& pen) {
    // Recorded as a full Arc from 0 sweeping 360 degrees, so it prints as "Arc".
    return Arc(bounds, 0.0f, 360.0f, pen);
}

DrawOp DrawOp::Line(Point from, Point to, const Pen& pen) {
    DrawOp op;
    op.kind = DrawKind::Line;
    op.from = from;
    op.to = to;
    op.pen = pen;
    return op;
}

DrawOp DrawOp::Text(std::string text, Point topLeft, const Font& font, Colour colour) {
    DrawOp op;
    op.kind = DrawKind::Text;
    op.text = std::move(text);
    // `from` holds the text's top-left point.
    op.from = topLeft;
    op.font = font;
    op.colour = colour;
    return op;
}

DrawOp DrawOp::Grey(const GreyFrame& frame, const Rect& destination) {
    DrawOp op;
    op.kind = DrawKind::Grey;
    // `rect` holds the destination. The frame itself is not kept, only its size and fingerprint.
    op.rect = destination;
    op.imageSize = {frame.width, frame.height};
    op.fingerprint = Fingerprint(frame);
    return op;
}

DrawOp DrawOp::Icon(const ArgbImage& icon, Point topLeft) {
    DrawOp op;
    op.kind = DrawKind::Icon;
    op.from = topLeft;
    op.imageSize = {icon.width, icon.height};
    op.fingerprint = Fingerprint(icon);
    return op;
}

std::ostream& operator<<(std::ostream& out, const DrawOp& op) {
    out << KindName(op.kind) << ' ';
    switch (op.kind) {
        case DrawKind::Fill:
            return out << op.rect << ' ' << op.colour;
        case DrawKind::Outline:
            return out << op.rect << ' ' << op.pen;
        case DrawKind::Arc:
            return out << op.rect << " from " << op.startDegrees << " sweep " << op.sweepDegrees
                       << ' ' << op.pen;
        case DrawKind::Line:
            return out << op.from << " to " << op.to << ' ' << op.pen;
        case DrawKind::Text:
            return out << '"' << op.text << "\" at " << op.from << ' ' << op.font << ' '
                       << op.colour;
        case DrawKind::Grey:
        case DrawKind::Icon: {
            // 24 bytes hold the 16 hex digits and the terminating zero.
            char print[24];
            // Zero-padded to 16 digits, so 0xabc prints as "0000000000000abc".
            std::snprintf(print, sizeof print, "%016llx",
                          static_cast<unsigned long long>(op.fingerprint));
            out << op.imageSize << " print " << print << ' ';
            // A grey frame prints its destination rectangle, an icon its top-left point.
            if (op.kind == DrawKind::Grey) return out << "into " << op.rect;
            return out << "at " << op.from;
        }
    }
    return out;
}

void RecordingPainter::FillRect(const Rect& rect, Colour colour) {
    m_ops.push_back(DrawOp::Fill(rect, colour));
}

void RecordingPainter::DrawRect(const Rect& rect, const Pen& pen) {
    m_ops.push_back(DrawOp::Outline(rect, pen));
}

void RecordingPainter::DrawArc(const Rect& bounds, float startDegrees, float sweepDegrees,
                               const Pen& pen) {
    m_ops.push_back(DrawOp::Arc(bounds, startDegrees, sweepDegrees, pen));
}

void RecordingPainter::DrawLine(Point from, Point to, const Pen& pen) {
    m_ops.push_back(DrawOp::Line(from, to, pen));
}

void RecordingPainter::DrawText(std::string_view text, Point topLeft, const Font& font,
                                Colour colour) {
    m_ops.push_back(DrawOp::Text(std::string(text), topLeft, font, colour));
}

// Without a measure function, this counts UTF-8 code points, skipping bytes of the form 10xxxxxx.
// Each counts half the pixel size. "né" is 3 bytes and 2 characters, so with pixelSize 14 it gives
// 14 × 14.
Size RecordingPainter::TextSize(std::string_view text, const Font& font) const {
    if (m_measure) return m_measure(text, font);
    int characters = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;  // not a continuation
    return {characters * (font.pixelSize / 2), font.pixelSize};
}

void RecordingPainter::DrawGrey(const GreyFrame& frame, const Rect& destination) {
    // An empty frame records nothing, so it leaves no op to compare.
    if (!frame.Empty()) m_ops.push_back(DrawOp::Grey(frame, destination));
}

void RecordingPainter::DrawIcon(const ArgbImage& icon, Point topLeft) {
    if (!icon.Empty()) m_ops.push_back(DrawOp::Icon(icon, topLeft));
}

}  // namespace platform::ui
