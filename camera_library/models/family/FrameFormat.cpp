/*
 * Checks and clears the marks at the ends of a frame, cuts a frame into transfer chunks, and
 * copies pixels from rows further in over the mark bytes. Every multi-byte value is assembled byte
 * by byte, least significant first, so the host's byte order does not matter.
 */
#include "models/family/FrameFormat.h"

#include <algorithm>
#include <cstring>

namespace family {

namespace {

std::uint16_t Word(const unsigned char* frame, std::int64_t index) {
    // The index counts 16-bit words, so word i starts at byte 2 * i.
    const unsigned char* p = frame + 2 * index;
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The four counter marks take eight bytes of whole words.
bool HasCounterMarks(std::int64_t frameBytes) {
    return frameBytes >= 8 && frameBytes % 2 == 0;
}

std::uint32_t Word32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

}  // namespace

bool StartsWithSyncWord(const unsigned char* frame, std::int64_t frameBytes) {
    // The length check keeps the four-byte read inside the frame.
    return frameBytes >= 4 && Word32(frame) == kSyncStartWord;
}

bool SyncWordsAtBothEnds(const unsigned char* frame, std::int64_t frameBytes) {
    // At least 8 bytes, so the start and end words never overlap.
    return frameBytes >= 8 && StartsWithSyncWord(frame, frameBytes) &&
           Word32(frame + frameBytes - 4) == kSyncEndWord;
}

bool CounterMarksValid(const unsigned char* frame, std::int64_t frameBytes) {
    if (!HasCounterMarks(frameBytes)) return false;
    const std::int64_t words = frameBytes / 2;
    // Example: a 12-byte frame has 6 words; w0 must be the start mark, w5 the end mark, and w4
    // must equal the counter in w1.
    return Word(frame, 0) == kStartMark && Word(frame, words - 1) == kEndMark &&
           Word(frame, words - 2) == Word(frame, 1);
}

void ClearCounterMarks(unsigned char* frame, std::int64_t frameBytes) {
    if (!HasCounterMarks(frameBytes)) return;
    // This zeroes w0 and w1 (start mark and counter) and the last two words (counter copy and end
    // mark).
    std::memset(frame, 0, 4);
    std::memset(frame + frameBytes - 4, 0, 4);
}

FrameLayout LayoutOf(std::int64_t frameBytes, const FrameFormat& format) {
    FrameLayout layout;
    const std::int64_t marks = format.markBytesAtStart + format.markBytesAtEnd;
    // Any of these cases returns the default layout with 0 chunks, which marks the frame as having
    // no layout.
    if (frameBytes <= 0 || frameBytes < marks || format.chunkBytes <= 0 ||
        frameBytes % format.wordBytes != 0)
        return layout;
    // This is a ceiling division. Example: 0x250000 bytes in chunks of 0x100000 gives 3 chunks,
    // and lastChunk is 0x250000 - 2 * 0x100000 = 0x50000.
    const std::int64_t chunks = (frameBytes + format.chunkBytes - 1) / format.chunkBytes;
    if (chunks > format.slots) return layout;
    layout.bytes = frameBytes;
    layout.chunks = static_cast<int>(chunks);
    layout.chunkBytes = format.chunkBytes;
    layout.lastChunk = frameBytes - (chunks - 1) * format.chunkBytes;
    return layout;
}

std::int64_t MarkRepairOffset(std::int64_t rowBytes, int rowDistance, const FrameFormat& format) {
    const std::int64_t step = rowBytes * rowDistance;
    if (rowBytes < 1 || rowDistance < 1) return 0;
    const std::int64_t marks = std::max(format.markBytesAtStart, format.markBytesAtEnd);
    // The marks are rounded up to whole steps, and at least one step is used. Example: rowBytes 1,
    // distance 2, marks 4 gives step 2 and (4 + 1) / 2 = 2 steps, so the offset is 4.
    return std::max<std::int64_t>(1, (marks + step - 1) / step) * step;
}

bool MarksRepairable(std::int64_t rowBytes, std::int64_t rows, int rowDistance,
                     const FrameFormat& format) {
    const int start = format.markBytesAtStart;
    const int end = format.markBytesAtEnd;
    if (start == 0 && end == 0) return true;
    const std::int64_t offset = MarkRepairOffset(rowBytes, rowDistance, format);
    // Both source ranges must lie inside the frame: start bytes read from the offset on, and end
    // bytes read from the offset before the end.
    return offset > 0 && rows > 0 && offset + start + end <= rowBytes * rows;
}

bool RepairMarks(unsigned char* frame, std::int64_t rowBytes, std::int64_t rows, int rowDistance,
                 const FrameFormat& format) {
    const int start = format.markBytesAtStart;
    const int end = format.markBytesAtEnd;
    if (start == 0 && end == 0) return true;
    if (!MarksRepairable(rowBytes, rows, rowDistance, format)) return false;
    const std::int64_t bytes = rowBytes * rows;
    const std::int64_t offset = MarkRepairOffset(rowBytes, rowDistance, format);
    // The offset is at least the larger mark count, so source and destination never overlap and
    // memcpy is valid.
    std::memcpy(frame, frame + offset, static_cast<std::size_t>(start));
    std::memcpy(frame + bytes - end, frame + bytes - end - offset, static_cast<std::size_t>(end));
    return true;
}

}  // namespace family
