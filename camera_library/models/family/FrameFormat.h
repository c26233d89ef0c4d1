#pragma once
// How a model's frames arrive on the bulk endpoint: the capture worker's frame-format seam.
//
// A format says how a frame is cut into transfers (chunk size, how many transfer slots the
// worker keeps), how many frame buffers the worker fills in turn, which bytes at the two ends
// of a frame are marks in the place of pixels, how the worker tells a frame whose marks are
// right, and what it does to the marks before it queues the frame. GetImage puts pixels from
// nearby rows where the marks were.
//
// With two buffers the chunks of both are queued, one buffer behind the other, so the next
// frame's transfers wait on the endpoint while the current frame completes and is judged; a
// buffer is queued again only once its frame has been judged and copied. With one, a frame's
// chunks are queued again only then too, so no transfer writes into a frame that is still
// being read.
#include <cstddef>
#include <cstdint>

namespace family {

struct FrameFormat {
    std::int64_t chunkBytes = 0x100000;  // one transfer slot's share of a frame
    int slots = 256;                     // a frame spans at most this many chunks
    int buffers = 2;                     // 1 or 2
    int wordBytes = 1;                   // a frame is whole words of this many bytes
    int markBytesAtStart = 0;
    int markBytesAtEnd = 0;
    // The frame's marks are where they belong (the byte count is checked by the worker).
    bool (*marksValid)(const unsigned char* frame, std::int64_t frameBytes) = nullptr;
    // What the worker does to the marks of a good frame before it queues it; null: nothing.
    void (*clearMarks)(unsigned char* frame, std::int64_t frameBytes) = nullptr;
};

// The counter-marked frame of the USB3 FPGA models. Read as 16-bit little-endian words
// w[0] .. w[F/2 - 1], four of them are marks: w[0] the start mark, w[1] a frame counter,
// w[F/2 - 2] the same counter again, w[F/2 - 1] the end mark. The worker zeroes them.
inline constexpr std::uint16_t kStartMark = 0x5A7E;
inline constexpr std::uint16_t kEndMark = 0x3CF0;
bool CounterMarksValid(const unsigned char* frame, std::int64_t frameBytes);
void ClearCounterMarks(unsigned char* frame, std::int64_t frameBytes);

inline constexpr FrameFormat kCounterMarked{
    .wordBytes = 2,
    .markBytesAtStart = 4,
    .markBytesAtEnd = 4,
    .marksValid = &CounterMarksValid,
    .clearMarks = &ClearCounterMarks,
};

// Sync-word frames: the 32-bit little-endian word kSyncStartWord (bytes 11 AA 00 BB) in the
// place of the first pixels, and on some transports kSyncEndWord (bytes BB 00 AA 11) in the
// place of the last. The worker leaves them where they are. A model's format names its chunk
// size, slots and buffers with one of these checks.
inline constexpr std::uint32_t kSyncStartWord = 0xBB00AA11;
inline constexpr std::uint32_t kSyncEndWord = 0x11AA00BB;
bool StartsWithSyncWord(const unsigned char* frame, std::int64_t frameBytes);
bool SyncWordsAtBothEnds(const unsigned char* frame, std::int64_t frameBytes);

// How one frame of a format is cut into chunks.
struct FrameLayout {
    std::int64_t bytes = 0;  // F, the bytes of one frame
    int chunks = 0;          // N = ceil(F / chunk size)
    std::int64_t chunkBytes = 0;
    std::int64_t lastChunk = 0;

    std::int64_t ChunkOffset(int i) const { return i * chunkBytes; }
    std::int64_t ChunkLength(int i) const { return i + 1 < chunks ? chunkBytes : lastChunk; }
};

// A frame that has no room for its marks, is not made of whole words, or needs more chunks
// than the format has slots, has no layout (0 chunks).
FrameLayout LayoutOf(std::int64_t frameBytes, const FrameFormat& format);

// How far the marks' repair reaches: the smallest whole number of rowDistance rows that lies
// beyond the marks, so that a row narrower than its marks takes pixels from the rows after the
// next ones too (the same column, and with an even distance the same colour phase). 0 for a
// frame without rows.
std::int64_t MarkRepairOffset(std::int64_t rowBytes, int rowDistance, const FrameFormat& format);

// Whether a frame of that shape holds pixels for every mark: from the offset on for the first
// marks and back from the end for the last, none of them a mark itself.
bool MarksRepairable(std::int64_t rowBytes, std::int64_t rows, int rowDistance,
                     const FrameFormat& format);

// Puts pixels back where the format's marks were: the first marks from MarkRepairOffset
// further on, the last from as far back. False (frame unchanged) when the frame is too small
// for that.
bool RepairMarks(unsigned char* frame, std::int64_t rowBytes, std::int64_t rows, int rowDistance,
                 const FrameFormat& format);

}  // namespace family
