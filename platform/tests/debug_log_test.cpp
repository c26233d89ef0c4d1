/*
 * Checks that a Capture receives the text written through Output and Printf while it lives, and
 * that an inner Capture takes what is written during its own lifetime so the outer one never sees
 * it. It also checks that formatted text longer than the limit is cut to 4095 bytes, that four
 * writing threads never split or merge lines, and that Flush reports true once queued text is
 * written.
 */
#include "platform/debug_log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dl = platform::debug_log;

TEST(DebugLog, CaptureReceivesTextAsGivenAndNests) {
    dl::Capture outer;
    dl::Output("-> one <-\n");
    {
        dl::Capture inner;
        dl::Printf("-> %s(%d) <-\n", "two", 2);
        EXPECT_EQ(inner.Text(), "-> two(2) <-\n");
    }
    dl::Output("-> three");
    // Lines splits the captured text at newlines, so the last piece "-> three", which has no
    // newline, still counts as a line. "-> two(2) <-" is absent because the inner Capture received
    // it.
    EXPECT_EQ(outer.Lines(), (std::vector<std::string>{"-> one <-", "-> three"}));
    EXPECT_TRUE(outer.Contains("three"));
    outer.Clear();
    EXPECT_EQ(outer.Text(), "");
}

TEST(DebugLog, LongFormattedTextIsCutNotOverrun) {
    dl::Capture capture;
    std::string big(10000, 'x');
    dl::Printf("%s", big.c_str());
    EXPECT_EQ(capture.Text().size(), 4095u);
}

TEST(DebugLog, ManyThreadsWriteWholeLines) {
    dl::Capture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) dl::Printf("-> thread %d line %d <-\n", t, i);
        });
    for (auto& th : threads) th.join();
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 800u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.rfind("-> thread ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 3), " <-");
    }
}

TEST(DebugLog, FlushReturnsOnceQueuedTextIsWritten) {
    dl::Output("-> flushed line from the test <-\n");
    EXPECT_TRUE(dl::Flush(5000));
}
