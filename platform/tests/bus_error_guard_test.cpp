// The guard of copies into file mappings whose file shrinks: each thread's fault ends its own
// copy, and faults elsewhere go where they went without the guard.
#include "platform/bus_error_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

// A memory file of `size` bytes, mapped whole.
struct MappedFile {
    explicit MappedFile(std::size_t bytes) : size(bytes) {
        fd = ::memfd_create("guarded", MFD_CLOEXEC);
        if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0)
            data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    ~MappedFile() {
        if (data != MAP_FAILED) ::munmap(data, size);
        if (fd >= 0) ::close(fd);
    }
    bool Resize(std::size_t bytes) const { return ::ftruncate(fd, static_cast<off_t>(bytes)) == 0; }

    std::size_t size;
    int fd = -1;
    void* data = MAP_FAILED;
};

}  // namespace

TEST(BusErrorGuard, ACopyPastTheFilesEndFailsEitherWayAndTheProcessLives) {
    MappedFile file(40960);
    ASSERT_NE(file.data, MAP_FAILED);
    std::vector<char> bytes(40960, 'x');
    ASSERT_TRUE(file.Resize(4096));
    EXPECT_FALSE(platform::CopyGuardingBusErrors(file.data, bytes.data(), bytes.size()));
    EXPECT_FALSE(platform::CopyGuardingBusErrors(bytes.data(), file.data, bytes.size()));
    EXPECT_TRUE(platform::CopyGuardingBusErrors(file.data, bytes.data(), 4096));  // within
    ASSERT_TRUE(file.Resize(40960));
    EXPECT_TRUE(platform::CopyGuardingBusErrors(file.data, bytes.data(), bytes.size()));
    EXPECT_EQ(static_cast<char*>(file.data)[40959], 'x');
}

// Two threads whose copies fault at once: each thread's fault ends its own copy only.
TEST(BusErrorGuard, FaultsOfTwoThreadsEachEndTheirOwnCopy) {
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    std::vector<int> failed(2, 0), written(2, 0);
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            MappedFile file(40960);
            if (file.data == MAP_FAILED) return;
            const std::vector<char> payload(40960, static_cast<char>('a' + t));
            for (int i = 0; i < kRounds; ++i) {
                file.Resize(0);
                failed[t] +=
                    !platform::CopyGuardingBusErrors(file.data, payload.data(), payload.size());
                file.Resize(40960);
                written[t] +=
                    platform::CopyGuardingBusErrors(file.data, payload.data(), payload.size());
            }
            EXPECT_EQ(static_cast<char*>(file.data)[40959], 'a' + t);
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(failed[t], kRounds);
        EXPECT_EQ(written[t], kRounds);
    }
}

namespace {

// Shrinks a mapped memory file to nothing and touches its page outside any guarded copy,
// after a guarded copy has installed the guard's handler.
void FaultOutsideAGuardedCopy() {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    char from[16] = {}, to[16];
    (void)platform::CopyGuardingBusErrors(to, from, sizeof to);
    MappedFile file(4096);
    if (file.data == MAP_FAILED || !file.Resize(0)) _exit(4);
    static_cast<volatile char*>(file.data)[0] = 1;  // SIGBUS
    _exit(5);
}

void OnEarlierHandler(int) {
    _exit(42);
}

// What ends a process on a fault nobody handles: the default action, or where a sanitizer is
// built in, its own report (it was the handler there before the guard).
bool EndedByTheFault(int status) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return WIFEXITED(status) || WIFSIGNALED(status);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return WIFEXITED(status) || WIFSIGNALED(status);
#else
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
#endif
#else
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
#endif
}

}  // namespace

// Faults outside a guarded copy go where they went before the guard was there: to the
// handler installed earlier, or to the default action that ends the process.
TEST(BusErrorGuard, AFaultOutsideAGuardedCopyGoesOnAsBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the guard not yet there
    EXPECT_EXIT(FaultOutsideAGuardedCopy(), EndedByTheFault, "");
    EXPECT_EXIT(
        {
            struct sigaction earlier {};
            earlier.sa_handler = OnEarlierHandler;
            sigemptyset(&earlier.sa_mask);
            ::sigaction(SIGBUS, &earlier, nullptr);
            FaultOutsideAGuardedCopy();
        },
        testing::ExitedWithCode(42), "");
}
