/*
 * Handles the four 16-bit mark words of a frame. LayoutOf splits a frame's byte count into 1 MiB
 * chunks for the transfer slots, MarksValid checks a received frame's marks, ClearMarks zeroes
 * them and RepairMarks copies pixel bytes over them. LayoutOf, MarksValid and ClearMarks refuse
 * frames of odd size or under eight bytes.
 */
#include "models/usb3/Usb3Frame.h"

#include <cstring>

namespace usb3 {

namespace {

// The four marks take eight bytes; a frame of fewer has no place for them.
constexpr std::int64_t kMarkBytes = 8;

std::uint16_t Word(const unsigned char* frame, std::int64_t index) {
    const unsigned char* p = frame + 2 * index;
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool HasMarks(std::int64_t frameBytes) {
    return frameBytes >= kMarkBytes && frameBytes % 2 == 0;
}

}  // namespace

FrameLayout LayoutOf(std::int64_t frameBytes) {
    FrameLayout layout;
    if (!HasMarks(frameBytes)) return layout;
    // Example: 4147200 bytes give ceil(4147200 / 1048576) = 4 chunks, the last of 4147200 - 3 x
    // 1048576 = 1001472 bytes.
    const std::int64_t chunks = (frameBytes + kChunkBytes - 1) / kChunkBytes;
    if (chunks > kMaxChunks) return layout;
    layout.bytes = frameBytes;
    layout.chunks = static_cast<int>(chunks);
    layout.lastChunk = frameBytes - (chunks - 1) * kChunkBytes;
    return layout;
}

bool MarksValid(const unsigned char* frame, std::int64_t frameBytes) {
    if (!HasMarks(frameBytes)) return false;
    const std::int64_t words = frameBytes / 2;
    return Word(frame, 0) == kStartMark && Word(frame, words - 1) == kEndMark &&
           Word(frame, words - 2) == Word(frame, 1);
}

void ClearMarks(unsigned char* frame, std::int64_t frameBytes) {
    if (!HasMarks(frameBytes)) return;
    std::memset(frame, 0, 4);
    std::memset(frame + frameBytes - 4, 0, 4);
}

bool RepairMarks(unsigned char* frame, std::int64_t rowBytes, std::int64_t rows, int rowDistance) {
    const std::int64_t bytes = rowBytes * rows;
    const std::int64_t distance = rowBytes * rowDistance;
    // distance + 4 must fit in the frame so both four-byte copies read inside it; rowBytes 1920
    // with rowDistance 2 copies from offset 3840.
    if (rowBytes < 4 || rowDistance < 1 || distance + 4 > bytes) return false;
    std::memcpy(frame, frame + distance, 4);
    std::memcpy(frame + bytes - 4, frame + bytes - 4 - distance, 4);
    return true;
}

}  // namespace usb3
