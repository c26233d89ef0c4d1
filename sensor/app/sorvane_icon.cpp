/*
 * Fills an icon of platform::ui::kIconSize with opaque green and paints white each pixel within a
 * third of the width of the centre.
 */
#include "app/sorvane_icon.h"

platform::ui::ArgbImage SorvaneIcon() {
    constexpr std::uint32_t kGreen = 0xFF2E7D32;
    constexpr std::uint32_t kWhite = 0xFFFFFFFF;
    platform::ui::ArgbImage icon{platform::ui::kIconSize.width, platform::ui::kIconSize.height, {}};
    icon.pixels.resize(static_cast<std::size_t>(icon.width) * icon.height, kGreen);
    // For a 32 x 32 icon, the centre is (16, 16) and the radius 10.
    const int cx = icon.width / 2, cy = icon.height / 2, r = icon.width / 3;
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                icon.pixels[static_cast<std::size_t>(y) * icon.width + x] = kWhite;
    return icon;
}
