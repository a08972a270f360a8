#include "app/app_state.h"
#include "fakes/fake_clock.h"
#include "fakes/recording_event_sink.h"
#include "window/animation_runner.h"
#include "window/hover_controller.h"
#include "window/tween.h"
#include "window/window_commands.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace capsulon {
namespace {

using std::chrono::milliseconds;

// A window that keeps its bounds and records every placement, from any thread.
struct PlacementLog final : WindowHandle {
    mutable std::mutex mutex;
    LogicalRect rect{790, 0, 340, 60};
    std::vector<LogicalRect> placements;

    std::string label() const override { return "main"; }
    std::optional<double> scale_factor() const override { return 1.0; }
    std::optional<LogicalRect> bounds() const override {
        std::lock_guard lock(mutex);
        return rect;
    }
    void set_position(double x, double y) override {
        std::lock_guard lock(mutex);
        rect.x = x;
        rect.y = y;
        placements.push_back(rect);
    }
    void set_size(double width, double height) override {
        std::lock_guard lock(mutex);
        rect.width = width;
        rect.height = height;
        placements.push_back(rect);
    }
    void set_bounds(const LogicalRect& next) override {
        std::lock_guard lock(mutex);
        rect = next;
        placements.push_back(rect);
    }
    void show() override {}
    void focus() override {}

    std::vector<LogicalRect> log() const {
        std::lock_guard lock(mutex);
        return placements;
    }
};

// Lets `steps` sleeps of the animation pass, one 10 ms step at a time.
void step(FakeClock& clock, int steps) {
    for (int i = 0; i < steps; ++i) {
        ASSERT_TRUE(clock.wait_for_sleepers(1));
        clock.advance(milliseconds(10));
    }
}

// Waits (in real time, bounded) until the animator has placed its last frame.
bool wait_idle(const ThreadAnimator& animator) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (animator.busy()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

Tween numbered(Tween tween, const Counter& counter, std::uint64_t generation) {
    tween.generation_counter = counter;
    tween.generation = generation;
    return tween;
}

TEST(RunAnimation, PlacesAFrameEveryTenMillisecondsAndEndsOnTheTarget) {
    FakeClock clock;
    PlacementLog window;
    const Tween tween = bounds_tween({925, 0, 70, 12}, {790, 0, 340, 84}, milliseconds(300), 1.0);
    std::thread runner([&] {
        run_animation(Animation{{tween}}, clock, [&](const Tween& t, const LogicalRect& frame) {
            apply_tween_frame(window, t, frame);
            return true;
        });
    });
    step(clock, 30);
    runner.join();

    const std::vector<LogicalRect> frames = window.log();
    ASSERT_EQ(frames.size(), 31u); // at 0, 10, …, 300 ms
    EXPECT_EQ(frames.front(), tween.from);
    EXPECT_EQ(frames[15], tween_frame(tween, milliseconds(150)));
    EXPECT_EQ(frames.back(), tween.to);
    for (const Clock::Duration slept : clock.sleeps()) {
        EXPECT_EQ(slept, milliseconds(10));
    }
}

TEST(RunAnimation, ALateStepJumpsAheadInsteadOfSlowingDown) {
    FakeClock clock;
    PlacementLog window;
    const Tween tween = position_tween(0, 0, 300, 0, milliseconds(300));
    std::thread runner([&] {
        run_animation(Animation{{tween}}, clock, [&](const Tween& t, const LogicalRect& frame) {
            apply_tween_frame(window, t, frame);
            return true;
        });
    });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(milliseconds(250)); // the step comes 240 ms late
    step(clock, 5);
    runner.join();

    const std::vector<LogicalRect> frames = window.log();
    ASSERT_EQ(frames.size(), 7u); // 0, 250, 260, …, 300 ms
    EXPECT_EQ(frames[1].x, tween_frame(tween, milliseconds(250)).x);
    EXPECT_EQ(frames.back().x, 300);
}

TEST(RunAnimation, RunsChainedTweensOneAfterAnother) {
    FakeClock clock;
    PlacementLog window;
    const Animation collapse{
        {bounds_tween({650, 0, 620, 650}, {790, 0, 340, 84}, milliseconds(350), 1.0),
         position_tween(790, 0, 790, 0, milliseconds(300))}};
    std::thread runner([&] {
        run_animation(collapse, clock, [&](const Tween& t, const LogicalRect& frame) {
            apply_tween_frame(window, t, frame);
            return true;
        });
    });
    step(clock, 35 + 30);
    runner.join();

    // A tween whose ends are equal still places the window for its whole duration.
    EXPECT_EQ(window.log().size(), 36u + 31u);
    EXPECT_EQ(window.log().back(), (LogicalRect{790, 0, 340, 84}));
}

class ThreadAnimatorTest : public ::testing::Test {
  protected:
    ~ThreadAnimatorTest() override { clock.release_sleepers(); }

    FakeClock clock;
    std::shared_ptr<PlacementLog> window = std::make_shared<PlacementLog>();
    ThreadAnimator animator{window, clock};
};

TEST_F(ThreadAnimatorTest, ANewerAnimationSupersedesTheOlderOne) {
    animator.run(
        Animation{{bounds_tween({790, 0, 340, 84}, {650, 0, 620, 650}, milliseconds(350), 1.0)}});
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    animator.run(
        Animation{{bounds_tween({790, 0, 340, 84}, {925, 0, 70, 12}, milliseconds(300), 1.0)}});
    ASSERT_TRUE(clock.wait_for_sleepers(2));
    step(clock, 30);
    ASSERT_TRUE(wait_idle(animator));

    const std::vector<LogicalRect> frames = window->log();
    ASSERT_EQ(frames.size(), 1u + 31u);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // Shrinking toward 70 wide: no frame of the opening panel after the newer start.
        EXPECT_LE(frames[i].width, 340) << "frame " << i;
    }
    EXPECT_EQ(frames.back(), (LogicalRect{925, 0, 70, 12}));
}

TEST_F(ThreadAnimatorTest, AnUnfoldDuringARestoreStillEndsCentredAtFullWidth) {
    window->rect = {925, 0, 70, 12};
    animator.run(
        Animation{{bounds_tween({925, 0, 70, 12}, {790, 0, 340, 84}, milliseconds(300), 1.0)}});
    step(clock, 3);
    ASSERT_TRUE(clock.wait_for_sleepers(1));

    const Counter counter = make_counter(1);
    animator.run(
        Animation{{numbered(height_tween(60, 84, 340, milliseconds(350), 1.0), counter, 1)}});
    ASSERT_TRUE(clock.wait_for_sleepers(2));
    clock.advance(milliseconds(10)); // the restore wakes up superseded and ends
    step(clock, 34);
    ASSERT_TRUE(wait_idle(animator));

    EXPECT_EQ(window->log().back(), (LogicalRect{790, 0, 340, 84}));
    EXPECT_EQ(counter->load(), 0u);
}

TEST_F(ThreadAnimatorTest, AnOvertakenHeightTweenPlacesNoFrameOnceTheNewerArrives) {
    const Counter counter = make_counter();
    animator.run(Animation{{numbered(height_tween(60, 84, 340, milliseconds(350), 1.0), counter,
                                     counter->fetch_add(1) + 1)}});
    step(clock, 10);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    const double unfolded_to = window->log().back().height;

    animator.run(Animation{{numbered(height_tween(unfolded_to, 60, 340, milliseconds(350), 1.0),
                                     counter, counter->fetch_add(1) + 1)}});
    ASSERT_TRUE(clock.wait_for_sleepers(2));
    EXPECT_EQ(counter->load(), 2u);
    step(clock, 35);
    ASSERT_TRUE(wait_idle(animator));

    const std::vector<LogicalRect> frames = window->log();
    ASSERT_GE(frames.size(), 11u + 36u);
    for (std::size_t i = 11; i < frames.size(); ++i) {
        EXPECT_LE(frames[i].height, frames[i - 1].height) << "frame " << i; // folding only
    }
    EXPECT_EQ(frames.back().height, 60);
    EXPECT_EQ(counter->load(), 0u); // the newest hands it back
}

TEST_F(ThreadAnimatorTest, SupersedingAHeightTweenHandsItsGenerationBack) {
    const Counter counter = make_counter(1);
    animator.run(
        Animation{{numbered(height_tween(60, 84, 340, milliseconds(350), 1.0), counter, 1)}});
    ASSERT_TRUE(clock.wait_for_sleepers(1));

    animator.run(
        Animation{{bounds_tween({790, 0, 340, 70}, {925, 0, 70, 12}, milliseconds(300), 1.0)}});
    // Nothing holds the window's height any more, so the page may sync it again.
    EXPECT_EQ(counter->load(), 0u);
}

// The page gives the panel's window up once it has shrunk the panel: the window takes the
// folded capsule's size in one step, and the page's height sync during the slide home keeps
// the slide's course.
TEST_F(ThreadAnimatorTest, APanelCloseShrinksInOneStepAndAHeightSyncKeepsTheSlide) {
    AppState state;
    window->rect = {600, 200, 520, 550};
    set_agent_expanded(*window, state, animator, false);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(window->log().front(), (LogicalRect{690, 200, 340, 84}));
    step(clock, 5);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_FALSE(animator.resizing());
    sync_window_height(*window, state, animator, 60);
    step(clock, 25);
    ASSERT_TRUE(wait_idle(animator));

    const std::vector<LogicalRect> frames = window->log();
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].width, 340) << "frame " << i;
        EXPECT_LE(frames[i].y, frames[i - 1].y) << "frame " << i;
    }
    EXPECT_EQ(frames.back(), (LogicalRect{790, 0, 340, 60}));
}

// Steps virtual time until the animator has placed its last frame.
bool run_out(FakeClock& clock, const ThreadAnimator& animator) {
    for (int i = 0; i < 2000 && animator.busy(); ++i) {
        if (clock.wait_for_sleepers(1, milliseconds(20))) {
            clock.advance(milliseconds(10));
        }
    }
    return !animator.busy();
}

// The pointer as the hover controller reads it, over the window as it stands.
struct PointerOverLog final : PointerSource {
    const PlacementLog& window;
    PhysicalPoint at;
    explicit PointerOverLog(const PlacementLog& shown) : window(shown) {}
    std::optional<PhysicalPoint> pointer_position() override { return at; }
    std::optional<PhysicalRect> window_frame() override {
        const LogicalRect rect = *window.bounds();
        return PhysicalRect{static_cast<std::int32_t>(rect.x), static_cast<std::int32_t>(rect.y),
                            static_cast<std::int32_t>(rect.width),
                            static_cast<std::int32_t>(rect.height)};
    }
};

struct NoInputShape final : InputShape {
    void set_click_through(bool) override {}
};

// Hands each animation on a step late: its generation has been raised already, and a running
// tween has taken a step since, as happens when the starting thread is slow to be scheduled.
struct LateDelivery final : WindowAnimator {
    ThreadAnimator& animator;
    FakeClock& clock;
    LateDelivery(ThreadAnimator& inner, FakeClock& shared_clock)
        : animator(inner), clock(shared_clock) {}
    void run(Animation animation) override {
        clock.advance(milliseconds(10));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (animator.busy() && clock.sleeper_count() == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        animator.run(std::move(animation));
    }
    bool resizing() const override { return animator.resizing(); }
};

struct ReleaseSleepers {
    FakeClock& clock;
    ~ReleaseSleepers() { clock.release_sleepers(); }
};

std::string text(const LogicalRect& rect) {
    std::ostringstream out;
    out << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
    return out.str();
}

// A 300 ms move and resize to the top centre with the pointer there: the capsule unfolds as the
// window grows, and folds as the pointer leaves; or the page asks for its height meanwhile.
// However the requests fall on the move's steps, the window comes to rest at the top centre:
// with the fold's height, or with the move's until the page asks again (a request is left out
// while the window moves).
TEST(ThreadAnimatorRestore, EndsAtTheTopCentreWhateverHeightRequestsComeDuringIt) {
    enum class Arrival { unfold_then_leave, height_sync };
    struct Row {
        int percent; // of the move's 30 steps
        Arrival arrival;
    };
    const Row rows[] = {{0, Arrival::unfold_then_leave},  {30, Arrival::unfold_then_leave},
                        {90, Arrival::unfold_then_leave}, {0, Arrival::height_sync},
                        {30, Arrival::height_sync},       {90, Arrival::height_sync}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << row.percent << " % "
                     << (row.arrival == Arrival::height_sync ? "sync" : "unfold"));
        FakeClock row_clock;
        auto shown = std::make_shared<PlacementLog>();
        shown->rect = {925, 0, 70, 12};
        AppState state;
        state.capsule_minimized->store(true);
        ThreadAnimator restorer{shown, row_clock};
        const ReleaseSleepers release{row_clock}; // before the animator joins its threads
        LateDelivery late{restorer, row_clock};
        PointerOverLog pointer{*shown};
        NoInputShape input;
        RecordingEventSink sink;
        HoverLoopState loop;
        const auto hover_at = [&](PhysicalPoint at, WindowAnimator& animator) {
            pointer.at = at;
            hover_tick(
                {state, make_flag(), {1920, 1.0, {}}, pointer, input, animator, sink, nullptr},
                loop);
        };

        state.capsule_minimized->store(false);
        restorer.run(
            Animation{{bounds_tween({925, 0, 70, 12}, {790, 0, 340, 84}, milliseconds(300), 1.0)}});
        ASSERT_TRUE(row_clock.wait_for_sleepers(1));
        step(row_clock, row.percent * 30 / 100);
        ASSERT_TRUE(row_clock.wait_for_sleepers(1));
        const double asked_height = 84;
        if (row.arrival == Arrival::unfold_then_leave) {
            hover_at({960, 8}, restorer); // the pointer still on the bar
            ASSERT_TRUE(state.capsule_expanded->load());
            hover_at({960, 300}, late);
            ASSERT_FALSE(state.capsule_expanded->load());
            // The fold leaves the window's height to the page, which asks once it has folded.
        } else {
            sync_window_height(*shown, state, restorer, 60);
        }
        ASSERT_TRUE(run_out(row_clock, restorer));
        EXPECT_EQ(text(shown->log().back()), text({790, 0, 340, asked_height}));
        EXPECT_EQ(state.height_animation_generation->load(), 0u);

        // The page asks again once the window has stopped; only the height changes.
        sync_window_height(*shown, state, restorer, 60);
        EXPECT_EQ(text(shown->log().back()), text({790, 0, 340, 60}));
    }
}

TEST_F(ThreadAnimatorTest, IsIdleOnceTheLastFrameIsPlaced) {
    animator.run(Animation{{position_tween(790, 40, 790, 0, milliseconds(300))}});
    EXPECT_TRUE(animator.busy());
    step(clock, 30);
    ASSERT_TRUE(wait_idle(animator));
    EXPECT_EQ(window->log().back().y, 0);
}

TEST_F(ThreadAnimatorTest, AnAnimationThatLastsNoTimeIsPlacedBeforeRunReturns) {
    animator.run(Animation{{position_tween(790, 40, 790, 0, milliseconds(300))}});
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    const Counter counter = make_counter(1);
    animator.run(
        Animation{{numbered(height_tween(60, 84, 340, Clock::Duration::zero(), 1.0), counter, 1)}});
    // No step of the clock: the window has the height already and nothing runs any more.
    EXPECT_EQ(window->bounds()->height, 84);
    EXPECT_FALSE(animator.busy());
    EXPECT_EQ(counter->load(), 0u);
    const std::size_t placed = window->log().size();
    step(clock, 1); // the superseded slide wakes up and places nothing
    ASSERT_TRUE(wait_idle(animator));
    EXPECT_EQ(window->log().size(), placed);
}

} // namespace
} // namespace capsulon
