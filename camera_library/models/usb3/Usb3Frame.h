#pragma once
// The counter-marked frame of the USB3 FPGA models, as it arrives on the bulk endpoint.
//
// A frame is the delivered pixels row by row (one byte a pixel, or two little-endian bytes in
// 16-bit output). Read as 16-bit little-endian words w[0] .. w[F/2 - 1], four of them are marks
// that stand where pixels would be: w[0] the start mark, w[1] a frame counter, w[F/2 - 2] the
// same counter again, w[F/2 - 1] the end mark. The worker zeroes them before it queues the
// frame; GetImage puts pixels from nearby rows in their place.
//
// A frame travels in chunks of 1 MiB, one transfer slot each.
#include <cstddef>
#include <cstdint>

namespace usb3 {

inline constexpr std::uint16_t kStartMark = 0x5A7E;
inline constexpr std::uint16_t kEndMark = 0x3CF0;
inline constexpr std::int64_t kChunkBytes = 0x100000;
// Transfer slots a worker keeps; a frame spans at most this many chunks.
inline constexpr int kMaxChunks = 256;

struct FrameLayout {
    std::int64_t bytes = 0;  // F
    int chunks = 0;          // N = ceil(F / 1 MiB)
    std::int64_t lastChunk = 0;

    std::int64_t ChunkOffset(int i) const { return i * kChunkBytes; }
    std::int64_t ChunkLength(int i) const { return i + 1 < chunks ? kChunkBytes : lastChunk; }
};

// F = (2 for 16-bit output, else 1) x cols x rows of the delivered frame. A frame that has no
// room for its four marks, or needs more chunks than there are slots, has no layout (0 chunks).
FrameLayout LayoutOf(std::int64_t frameBytes);

// The marks are where they belong and the two counters agree.
bool MarksValid(const unsigned char* frame, std::int64_t frameBytes);
// Sets the four mark words to 0.
void ClearMarks(unsigned char* frame, std::int64_t frameBytes);
// Puts pixels back where the marks were: the first four bytes from rowDistance rows further
// on, the last four from rowDistance rows back. False (frame unchanged) when the frame is too
// small for that.
bool RepairMarks(unsigned char* frame, std::int64_t rowBytes, std::int64_t rows, int rowDistance);

}  // namespace usb3
