/*
 * Keeps kImages frames in one block, each slot frameBytes long. Copy writes into a slot only the
 * rows of a frame's nonzero rectangle, clipped to the image. Written remembers each slot's last
 * size and rectangle, so the next Copy of that slot clears only the part of the old rectangle
 * outside the new one, not the whole slot. Make must succeed before any Copy.
 */
#include "camera/shot_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/pixel_helpers.h"

namespace {

// Zeroes the pixels of `old` that lie outside `kept` (both inside a width-wide image).
void ClearOutside(const CRectT& old, const CRectT& kept, unsigned char* image, int width,
                  int height) {
    const int keptRight = kept.m_x + kept.m_width, keptBottom = kept.m_y + kept.m_height;
    for (int y = old.m_y; y < old.m_y + old.m_height; ++y) {
        // A row outside the kept rectangle is cleared across the old width; a row inside it loses
        // only its parts left and right of the kept span.
        if (y < kept.m_y || y >= keptBottom) {
            ClearRect(CRectT(old.m_x, y, old.m_width, 1), image, width, height);
            continue;
        }
        // For example, with old columns 0..10 and kept columns 3..7, columns 0..3 and 7..10 are
        // cleared.
        ClearRect(CRectT(old.m_x, y, std::min(kept.m_x, old.m_x + old.m_width) - old.m_x, 1), image,
                  width, height);
        const int from = std::max(keptRight, old.m_x);
        ClearRect(CRectT(from, y, old.m_x + old.m_width - from, 1), image, width, height);
    }
}

// The rectangle's part inside a width x height image.
CRectT Inside(const CRectT& rect, int width, int height) {
    auto clip = [](std::int64_t value, int limit) {
        return static_cast<int>(std::clamp<std::int64_t>(value, 0, limit));
    };
    const int left = clip(rect.m_x, width), top = clip(rect.m_y, height);
    // The right and bottom edges are summed in 64 bits so x + width cannot overflow, and max keeps
    // the size non-negative. For example, x -5 with width 20 in a 10-wide image gives left 0 and
    // width 10.
    const int right = std::max(left, clip(std::int64_t{rect.m_x} + rect.m_width, width));
    const int bottom = std::max(top, clip(std::int64_t{rect.m_y} + rect.m_height, height));
    return CRectT(left, top, right - left, bottom - top);
}

}  // namespace

bool ShotStore::Make(std::size_t bytesPerFrame) {
    // The allocation does not throw: on failure frameBytes is set to 0 and false is returned.
    pixels.reset(new (std::nothrow) unsigned char[kImages * bytesPerFrame]);
    frameBytes = pixels ? bytesPerFrame : 0;
    if (!pixels) return false;
    std::memset(pixels.get(), 0, kImages * bytesPerFrame);
    written.fill(Written{});
    log.reserve(kLogBytes);
    return true;
}

void ShotStore::Copy(int slot, const unsigned char* frame, int width, int height,
                     const CRectT& nonzero) {
    unsigned char* to = pixels.get() + static_cast<std::size_t>(slot) * frameBytes;
    Written& was = written[static_cast<std::size_t>(slot)];
    const CRectT rect = Inside(nonzero, width, height);
    // A slot last written at another size is cleared over that size's whole byte count before the
    // new rows go in.
    if (was.width == width && was.height == height)
        ClearOutside(was.rect, rect, to, width, height);
    else
        std::memset(to, 0,
                    static_cast<std::size_t>(was.width) * static_cast<std::size_t>(was.height));
    for (int y = rect.m_y; y < rect.m_y + rect.m_height; ++y) {
        // Row offsets use the new width: row 2, column 5, width 640 gives byte 1285.
        const std::size_t at = static_cast<std::size_t>(y) * width + rect.m_x;
        std::memcpy(to + at, frame + at, static_cast<std::size_t>(rect.m_width));
    }
    was = {width, height, rect};
}
