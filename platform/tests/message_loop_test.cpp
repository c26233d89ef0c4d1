#include "platform/message_loop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::MessageLoop;

TEST(MessageLoop, RunsTasksInOrderAndNestedLoopsTakeTheNextOnes) {
    MessageLoop loop;
    std::vector<int> order;
    loop.Post([&] {
        order.push_back(1);
        // A nested loop inside a task goes on with the queue.
        EXPECT_TRUE(loop.RunUntil([&] { return order.size() == 3; }, 30s));
        order.push_back(4);
    });
    loop.Post([&] { order.push_back(2); });
    loop.Post([&] { order.push_back(3); });
    loop.Post([&] { order.push_back(5); });
    EXPECT_EQ(loop.RunPending(), 2u);  // the outer task and the last one; the nested loop ran two
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(MessageLoop, RunUntilEndsAtItsTimeOrAtQuit) {
    MessageLoop loop;
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 1ms));
    std::thread quitter([&] { loop.Post([&] { loop.Quit(); }); });
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 1h));
    quitter.join();
    loop.Run();  // returns at once once quit
}

TEST(MessageLoop, RunServesTasksFromOtherThreadsUntilQuit) {
    MessageLoop loop;
    int count = 0;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) loop.Post([&] { ++count; });
        loop.Post([&] { loop.Quit(); });
    });
    loop.Run();
    poster.join();
    EXPECT_EQ(count, 100);
}
