#pragma once
// The debugger-output sink: where the programs' "-> ... <-" lines go.
//
// Output never blocks the caller for long: text is appended to a bounded in-memory
// queue that a background writer drains to standard error, so a pipe that nobody reads
// cannot stall a time-critical thread. When the queue is full the text is dropped and
// counted, and the writer reports the count once it catches up. Nothing is allocated on
// the calling thread once the queue exists.
//
// Usable before main and after the writer has been stopped: the first call sets the sink
// up; once it is stopped (at process exit), output is written synchronously.
//
// Tests install a Capture: while one exists, all output goes to it, synchronously.
#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

namespace platform::debug_log {

// Appends text exactly as given (callers include their own line feed).
void Output(std::string_view text);

// printf-style formatting into a bounded stack buffer (longer text is cut at 4095 bytes).
void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VPrintf(const char* format, va_list args);

// Waits up to timeoutMs until everything queued so far has been written. Returns false
// when the writer did not catch up in time. Call before a process ends with _exit.
bool Flush(int timeoutMs = 1000);

// Collects output for the duration of its life, instead of writing it. Captures nest: the
// newest one receives the text.
class Capture {
  public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::string Text() const;
    // Text split at line feeds, without them; a trailing fragment counts as a line.
    std::vector<std::string> Lines() const;
    bool Contains(std::string_view fragment) const;
    void Clear();

  private:
    friend struct CaptureAccess;
    Capture* m_previous = nullptr;
    std::string m_text;
};

}  // namespace platform::debug_log
