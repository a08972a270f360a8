// Window placements from other threads: one post to the UI loop for any number of
// steps, and the latest origin and extent win.
#include "platform/linux/placement_mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace capsulon::linux_host {
namespace {

TEST(PlacementMailbox, StepsWaitingForTheLoopMergeAndTheLatestWins) {
    PlacementMailbox mailbox;
    EXPECT_TRUE(mailbox.put({WindowOrigin{790, 0}, WindowExtent{340, 84}}));
    EXPECT_FALSE(mailbox.put({WindowOrigin{780, 0}, WindowExtent{360, 200}}));
    EXPECT_FALSE(mailbox.put({{}, WindowExtent{362, 210}}));
    const PlacementRequest taken = mailbox.take();
    ASSERT_TRUE(taken.origin && taken.extent);
    EXPECT_EQ(taken.origin->x, 780);
    EXPECT_EQ(taken.extent->width, 362);
    EXPECT_EQ(taken.extent->height, 210);

    // Taken: the next request posts again, and carries only what it asked for.
    EXPECT_TRUE(mailbox.put({WindowOrigin{770, 0}, {}}));
    const PlacementRequest next = mailbox.take();
    ASSERT_TRUE(next.origin);
    EXPECT_EQ(next.origin->x, 770);
    EXPECT_FALSE(next.extent);
}

TEST(PlacementMailbox, ManyThreadsPostOnceForEachTake) {
    PlacementMailbox mailbox;
    std::atomic<int> posts = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                if (mailbox.put(
                        {WindowOrigin{static_cast<double>(t), static_cast<double>(i)}, {}})) {
                    ++posts;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Nothing was taken meanwhile: every request after the first merged.
    EXPECT_EQ(posts.load(), 1);
    EXPECT_TRUE(mailbox.take().origin);
    EXPECT_FALSE(mailbox.take().origin);
}

} // namespace
} // namespace capsulon::linux_host
