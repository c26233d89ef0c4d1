#include "platform/random.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

std::atomic<int> g_alarms{0};

void CountAlarm(int) {
    g_alarms.fetch_add(1, std::memory_order_relaxed);
}

// A signal every millisecond, its handler without restart, for the life of the object.
class RepeatedAlarm {
  public:
    RepeatedAlarm() {
        struct sigaction action {};
        action.sa_handler = CountAlarm;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &m_previous);
        const itimerval every{{0, 1000}, {0, 1000}};
        ::setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~RepeatedAlarm() {
        const itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &m_previous, nullptr);
    }
    RepeatedAlarm(const RepeatedAlarm&) = delete;
    RepeatedAlarm& operator=(const RepeatedAlarm&) = delete;

  private:
    struct sigaction m_previous {};
};

// A signal cuts the kernel's read short, or fails it before its first byte: the rest is read on
// where it stopped.
TEST(FillRandomBytes, FillsEveryByteThoughSignalsCutTheKernelsReadsShort) {
    std::vector<std::uint8_t> bytes(8u << 20, 0);
    {
        RepeatedAlarm alarm;
        ASSERT_TRUE(platform::FillRandomBytes(bytes));
    }
    // A random byte is zero once in 256; a part left unwritten is all zeros.
    const std::size_t block = 1u << 16;
    for (std::size_t at = 0; at < bytes.size(); at += block) {
        const auto zeros = std::count(bytes.begin() + at, bytes.begin() + at + block, 0);
        ASSERT_LT(zeros, static_cast<std::ptrdiff_t>(block / 64)) << "at byte " << at;
    }
}

TEST(FillRandomBytes, TwoFillsDifferAndAnEmptyBufferIsFilledAtOnce) {
    std::vector<std::uint8_t> first(32), second(32);
    ASSERT_TRUE(platform::FillRandomBytes(first));
    ASSERT_TRUE(platform::FillRandomBytes(second));
    EXPECT_NE(first, second);
    EXPECT_TRUE(platform::FillRandomBytes({}));
}

}  // namespace
