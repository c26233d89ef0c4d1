#pragma once
// Time, log and processor helpers of shot sensing.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "platform/processors.h"

// The number of logical processors, from which the capture threads and the host tuning take
// their processors (n - 1, n - 2, ...). The numbering is the platform's.
using platform::GetProcessorCount;

// Writes `line` to the debug output and, when a file is given, appends it there (no line feed
// is added). A file larger than `sizeLimit` bytes is deleted first when the limit is above 0,
// so a log that keeps growing starts again. A file that cannot be opened gets nothing; the
// debug line is written all the same. Safe from several threads at once: each line is
// appended whole.
void WriteLog(const char* file, const char* line, int sizeLimit);

// The one way the sensor says it passed over a file of its working folder, with the error that
// made it: "-> name - not readable (reason) <-" after a read, "-> name - not written (reason)
// <-" after a write. A read that took its file (no error) or found none says nothing: a file
// that is not there is read as its defaults, as it always has been.
void ReportNotReadable(std::string_view file, const std::error_code& error);
void ReportNotWritten(std::string_view file, const std::error_code& error);

// Where GetMilliseconds takes its time from. The first call decides for the whole process:
// the high-resolution counter when it works, else the 32-bit tick count.
enum class MillisecondClock : std::uint8_t { kUndecided, kHighResolutionCounter, kTickCount };

// Milliseconds of the process-wide clock, cut to 32 bits (compare by unsigned difference).
std::uint32_t GetMilliseconds();
MillisecondClock GetMillisecondClock();
// Makes the next GetMilliseconds decide again. For tests that change the time source.
void ResetMillisecondClock();

// Local time as "%d-%d-%d-%d-%d-%d" (year, month 1..12, day, hour, minute, second, none
// padded), followed by "(suffix)" when a suffix is given; cut to fit `size` bytes and always
// terminated. Returns the length written.
std::size_t FormatTimestamp(char* out, std::size_t size, const char* suffix);
template <std::size_t N>
std::size_t FormatTimestamp(char (&out)[N], const char* suffix) {
    return FormatTimestamp(out, N, suffix);
}
