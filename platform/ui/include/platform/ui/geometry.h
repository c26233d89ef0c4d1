#pragma once
// Plain values the dialog layer speaks in: client pixels, colours, fonts and pictures.
//
// Coordinates are pixels with (0, 0) at the top-left of a window's client area, x to the
// right and y downwards. A Rect is its top-left corner and its size.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace platform::ui {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
    Point TopLeft() const { return {x, y}; }
    Size GetSize() const { return {width, height}; }
    bool operator==(const Rect&) const = default;
};

// An opaque or translucent colour as 0xAARRGGBB.
struct Colour {
    std::uint32_t argb = 0xFF000000;
    bool operator==(const Colour&) const = default;
};

// A font by face name and pixel height. Weight runs from 100 (thin) over 400 (regular) and
// 600 (semi-bold) to 900 (black).
struct Font {
    std::string face{};
    int pixelSize = 12;
    int weight = 400;
    bool italic = false;
    bool operator==(const Font&) const = default;
};

// A picture in 32-bit 0xAARRGGBB pixels, row-major, top row first: window icons and grabbed
// windows.
struct ArgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels{};
    // True when there is nothing to show: no size, or fewer pixels than it needs.
    bool Empty() const {
        return width <= 0 || height <= 0 ||
               pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
    std::uint32_t Pixel(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    bool operator==(const ArgbImage&) const = default;
};

// The size the window system gives icons that are drawn in a client area.
inline constexpr Size kIconSize{32, 32};

std::ostream& operator<<(std::ostream& out, const Point& point);
std::ostream& operator<<(std::ostream& out, const Size& size);
std::ostream& operator<<(std::ostream& out, const Rect& rect);
std::ostream& operator<<(std::ostream& out, const Colour& colour);
std::ostream& operator<<(std::ostream& out, const Font& font);

}  // namespace platform::ui
