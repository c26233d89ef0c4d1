#pragma once
// How promptly transfers are completed. A backend that completes transfers on a thread of its
// own (libusb's event thread) must never wait for a processor behind the threads that wait for
// those transfers, or every waiter waits with it. So each thread that waits on transfers (a
// capture worker) holds a CompletionPriority naming the real-time priority it runs at, and
// the completion thread runs at the highest one held: real-time at that priority, normal
// scheduling while none is above 0.
//
// What callers may rely on:
// - Set is cheap while the value stays: a change takes one process-wide lock and, only when the
//   highest changes, has the backend apply it. Nothing is allocated and nothing is logged.
// - Real-time follows platform/thread.h: switched off (SORVANE_NO_REALTIME) or not permitted,
//   the completion thread keeps the scheduling it had. Normal scheduling is always applied.
// - A backend without a completion thread of its own ignores it: the simulated bus completes
//   transfers on its pump, which is test equipment (a bench sets its priority on the bus).
//
// Threads: Set may be called from any thread, one thread at a time per object.
namespace platform::usb {

class CompletionPriority {
  public:
    CompletionPriority() = default;
    // Withdraws what this object held.
    ~CompletionPriority();
    CompletionPriority(const CompletionPriority&) = delete;
    CompletionPriority& operator=(const CompletionPriority&) = delete;

    // The real-time priority (1 to 99) this holder asks for; 0 withdraws it.
    void Set(int realtimePriority);
    int Held() const { return m_priority; }

  private:
    int m_priority = 0;
};

// The highest priority held now, which the completion thread was last given (0: normal).
int CompletionThreadPriority();

}  // namespace platform::usb
