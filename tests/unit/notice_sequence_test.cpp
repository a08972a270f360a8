/*
 * Checks the events and shared flags of a notice from unfolding to timeout, on a fake clock so
 * that no test sits through the real delay. Notices run show_notice on threads of their own, while
 * the test thread inspects the sink and state and decides when time moves. Tests that look at a
 * notice midway first wait for its sleeper, since before that its opening events may not have been
 * recorded. The final events are compared only after the threads are joined.
 */
#include "app/app_state.h"
#include "app/core_commands.h"
#include "fakes/fake_clock.h"
#include "fakes/recording_event_sink.h"
#include "window/notice.h"
#include "window/window_commands.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace capsulon {
namespace {

using std::chrono::milliseconds;

class NoticeTest : public ::testing::Test {
  protected:
    // Covers a test that a failed ASSERT ends early: destroying a joinable std::thread would
    // terminate the process. Sleepers are released first so that the joins can return, and this
    // body runs before the members the threads use are destroyed.
    ~NoticeTest() override {
        clock.release_sleepers();
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    NoticeDeps deps() { return {sink, state.hover_locked, state.capsule_expanded, clock, queue}; }

    void start_notice(std::string text) {
        // The thread owns its text but reaches the fixture through this, so it has to be joined
        // while the fixture is alive.
        threads.emplace_back([this, text = std::move(text)] { show_notice(deps(), text); });
    }

    void finish_notices() {
        clock.release_sleepers();
        for (std::thread& thread : threads) {
            thread.join();
        }
        // Joined threads must leave the vector, or the destructor would join them a second time
        // and std::thread would throw.
        threads.clear();
    }

    AppState state;
    RecordingEventSink sink;
    FakeClock clock;
    NoticeQueue queue;
    std::vector<std::thread> threads;
};

const RecordedEvent expand_true{"set-expand", "true"};
const RecordedEvent expand_false{"set-expand", "false"};
const RecordedEvent timeout{"notice-timeout", "null"};

TEST_F(NoticeTest, UnfoldsShowsWaitsThreeAndAHalfSecondsThenFolds) {
    start_notice("网络已连接");
    ASSERT_TRUE(clock.wait_for_sleepers(1));

    EXPECT_EQ(sink.events(),
              (std::vector<RecordedEvent>{expand_true, {"show-notice", "\"网络已连接\""}}));
    EXPECT_TRUE(state.hover_locked->load());
    EXPECT_TRUE(state.capsule_expanded->load());

    // Tests the boundary from both sides: at 3499 ms the notice still sleeps with its two opening
    // events, and 1 ms more makes 3500 and ends it.
    clock.advance(milliseconds(3499));
    EXPECT_EQ(clock.sleeper_count(), 1u);
    EXPECT_EQ(sink.events().size(), 2u);

    clock.advance(milliseconds(1));
    threads.front().join();
    threads.clear();
    EXPECT_EQ(sink.events(),
              (std::vector<RecordedEvent>{
                  expand_true, {"show-notice", "\"网络已连接\""}, expand_false, timeout}));
    EXPECT_FALSE(state.hover_locked->load());
    EXPECT_FALSE(state.capsule_expanded->load());
    EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{milliseconds(3500)}));
}

TEST_F(NoticeTest, AnAlreadyUnfoldedCapsuleGetsNoUnfoldButStillFolds) {
    // Set before the thread starts, so the notice finds the capsule unfolded and the expected list
    // has no expand_true.
    state.capsule_expanded->store(true);
    start_notice("");
    finish_notices();
    EXPECT_EQ(sink.events(),
              (std::vector<RecordedEvent>{{"show-notice", "\"\""}, expand_false, timeout}));
    EXPECT_FALSE(state.capsule_expanded->load());
}

TEST_F(NoticeTest, ASecondNoticeWaitsForTheFirstToEnd) {
    start_notice("first");
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    start_notice("second");
    // The second thread blocks in the queue, not in the clock, so wait_for_sleepers cannot detect
    // it. The real-time deadline turns a hang into a failed assertion.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (queue.waiting() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(queue.waiting(), 1u);
    EXPECT_EQ(sink.events().size(), 2u); // the second has not touched anything yet

    clock.advance(milliseconds(3500));
    ASSERT_TRUE(clock.wait_for_sleepers(1)); // the second is now showing
    EXPECT_TRUE(state.hover_locked->load());
    EXPECT_TRUE(state.capsule_expanded->load());

    // The second notice's delay starts only once it is showing, so it needs its own 3500 ms, 7000
    // in total.
    clock.advance(milliseconds(3500));
    for (std::thread& thread : threads) {
        thread.join();
    }
    threads.clear();
    EXPECT_EQ(sink.events(), (std::vector<RecordedEvent>{expand_true,
                                                         {"show-notice", "\"first\""},
                                                         expand_false,
                                                         timeout,
                                                         expand_true,
                                                         {"show-notice", "\"second\""},
                                                         expand_false,
                                                         timeout}));
}

TEST_F(NoticeTest, ItsEndClearsALockThatInteractionSetMeanwhile) {
    start_notice("text");
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    set_interacting(state, true);
    set_interacting(state, false);
    EXPECT_TRUE(state.hover_locked->load()); // going inactive does not unlock

    finish_notices();
    EXPECT_FALSE(state.hover_locked->load());
    EXPECT_FALSE(state.interacting->load());
}

TEST_F(NoticeTest, ADismissalDuringANoticeFoldsAtOnceAndTheNoticeStillEndsNormally) {
    start_notice("text");
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    set_interacting(state, true);

    // Dismissal clears the flags while the notice is still asleep. The notice later folds again
    // regardless, hence two expand_false events around reset-view.
    dismiss_capsulon(state, sink);
    EXPECT_FALSE(state.interacting->load());
    EXPECT_FALSE(state.hover_locked->load());
    EXPECT_FALSE(state.capsule_expanded->load());

    finish_notices();
    EXPECT_EQ(sink.events(), (std::vector<RecordedEvent>{expand_true,
                                                         {"show-notice", "\"text\""},
                                                         expand_false,
                                                         {"reset-view", "null"},
                                                         expand_false,
                                                         timeout}));
}

} // namespace
} // namespace capsulon
