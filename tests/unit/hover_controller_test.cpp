/*
 * Runs hover_tick and run_hover_controller against scripted fakes and checks what each poll sends
 * out. A test puts a pointer position and a window frame into ScriptedPointer, polls, and then
 * reads what reached the input shape, the animator and the event sink. The same HoverLoopState
 * goes into each poll of a test and carries over what the last one left, so the order of the ticks
 * matters. The last two tests add a FakeClock, first to pace the polling thread and then to run a
 * real ThreadAnimator on a fake window.
 */
#include "app/app_state.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_window.h"
#include "fakes/recording_event_sink.h"
#include "window/animation_runner.h"
#include "window/hover_controller.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace capsulon {
namespace {

using std::chrono::milliseconds;

// An empty pointer stands for a position that could not be read. The default frame is the folded
// 340 × 60 window centred on a 1920-wide screen: 790 + 170 = 960. The frame does not follow the
// animator, so a test that needs the unfolded window sets it by hand.
struct ScriptedPointer final : PointerSource {
    std::optional<PhysicalPoint> pointer;
    std::optional<PhysicalRect> frame = PhysicalRect{790, 0, 340, 60};
    int reads = 0;
    std::optional<PhysicalPoint> pointer_position() override {
        ++reads;
        return pointer;
    }
    std::optional<PhysicalRect> window_frame() override { return frame; }
};

struct ClickThroughLog final : InputShape {
    std::vector<bool> calls;
    void set_click_through(bool click_through) override { calls.push_back(click_through); }
};

// Records animations without running them, so a generation counter raised for a tween stays raised
// here.
struct AnimationLog final : WindowAnimator {
    std::vector<Animation> runs;
    // How many events had been sent when each animation was started.
    std::vector<std::size_t> events_before;
    // While this is null each start is logged with 0 events, so the order check has meaning only
    // once deps() has set it.
    const RecordingEventSink* sink = nullptr;
    void run(Animation animation) override {
        runs.push_back(std::move(animation));
        events_before.push_back(sink != nullptr ? sink->events().size() : 0);
    }
    bool resizing() const override { return false; }
};

class HoverTickTest : public ::testing::Test {
  protected:
    // Connects the animator to the sink before any tick, which is what makes events_before usable.
    // The shape pointer stays null, and a test that wants the window cut sets it in its own copy.
    HoverDeps deps() {
        animator.sink = &sink;
        return {state, media_present, {1920, 1.0, {}}, pointer, input, animator, sink, nullptr};
    }
    void tick_at(PhysicalPoint point) {
        pointer.pointer = point;
        hover_tick(deps(), loop);
    }

    AppState state;
    Flag media_present = make_flag();
    ScriptedPointer pointer;
    ClickThroughLog input;
    AnimationLog animator;
    RecordingEventSink sink;
    HoverLoopState loop;
};

TEST_F(HoverTickTest, UnfoldGivesTheWindowItsHeightInOneStepBeforeTellingThePage) {
    tick_at({960, 3});
    EXPECT_TRUE(state.capsule_expanded->load());
    EXPECT_EQ(sink.events(), (std::vector<RecordedEvent>{{"set-expand", "true"}}));
    EXPECT_EQ(state.height_animation_generation->load(), 1u);

    ASSERT_EQ(animator.runs.size(), 1u);
    // Zero events at that moment proves the order: the height was requested before set-expand was
    // sent.
    EXPECT_EQ(animator.events_before, (std::vector<std::size_t>{0}));
    ASSERT_EQ(animator.runs[0].tweens.size(), 1u);
    const Tween& tween = animator.runs[0].tweens[0];
    EXPECT_EQ(tween.kind, TweenKind::height);
    EXPECT_EQ(tween.from, (LogicalRect{0, 0, 340, 60}));
    EXPECT_EQ(tween.to, (LogicalRect{0, 0, 340, 84}));
    EXPECT_EQ(tween.duration, Clock::Duration::zero());
    // The tween must share the state's own counter, not merely hold an equal value.
    EXPECT_EQ(tween.generation_counter, state.height_animation_generation);
    EXPECT_EQ(tween.generation, 1u);

    tick_at({960, 3}); // staying in the strip changes nothing more
    EXPECT_EQ(animator.runs.size(), 1u);
}

TEST_F(HoverTickTest, FoldClearsTheFlagFirstAndLeavesTheWindowToThePage) {
    tick_at({960, 3});
    // The frame the window would report after unfolding. The next pointer, at y 400, is well below
    // the fold line of 90.
    pointer.frame = PhysicalRect{790, 0, 340, 84};
    tick_at({960, 400});
    EXPECT_FALSE(state.capsule_expanded->load());
    EXPECT_EQ(sink.events(),
              (std::vector<RecordedEvent>{{"set-expand", "true"}, {"set-expand", "false"}}));
    // Still the one run from the unfold: folding sends its event but starts no animation.
    EXPECT_EQ(animator.runs.size(), 1u);
}

TEST_F(HoverTickTest, ClickThroughChangesOnlyOnACrossing) {
    tick_at({960, 30}); // onto the folded capsule: 890 … 1030 × 5 … 55
    tick_at({970, 40});
    tick_at({1030, 55});
    tick_at({1031, 55}); // off it
    tick_at({1200, 55});
    EXPECT_EQ(input.calls, (std::vector<bool>{false, true}));
}

TEST_F(HoverTickTest, ReadsTheStateAtEachPoll) {
    state.current_view->set("lyric");
    state.lyric_mode->set("lyric");
    media_present->store(true);
    // The lyric line spans 800 to 1120, while the 140-wide capsule would begin at 890, so 885
    // tells them apart. At y 30 the pointer is below the 12-pixel strip and cannot unfold
    // anything.
    tick_at({885, 30}); // inside only for the 320-wide lyric line
    EXPECT_EQ(input.calls, (std::vector<bool>{false}));

    state.hover_locked->store(true);
    tick_at({960, 3});
    EXPECT_FALSE(state.capsule_expanded->load());
    EXPECT_TRUE(animator.runs.empty());
}

TEST_F(HoverTickTest, AnUnreadablePointerSkipsThePoll) {
    pointer.pointer.reset();
    pointer.frame.reset();
    // With catching set and no frame, a poll that went on would count as outside and switch
    // click-through on. The empty log shows that it stopped at the pointer.
    loop.catching = true;
    hover_tick(deps(), loop);
    EXPECT_TRUE(input.calls.empty());
    EXPECT_TRUE(loop.catching);
}

struct ShapeLog final : WindowShape {
    std::vector<VisibleArea> areas;
    void set_visible_area(const VisibleArea& area) override { areas.push_back(area); }
    void set_drawn_areas(const DrawnAreas&) override {}
};

TEST_F(HoverTickTest, TheWindowIsCutToTheCapsuleOnlyWhenTheCapsuleChanges) {
    ShapeLog shape;
    HoverDeps with_shape = deps();
    with_shape.shape = &shape;
    pointer.pointer = PhysicalPoint{960, 600};
    hover_tick(with_shape, loop);
    hover_tick(with_shape, loop);
    ASSERT_EQ(shape.areas.size(), 1u);
    EXPECT_EQ(shape.areas[0], (VisibleArea{{100, 5, 140, 50}, 25}));

    // The poll that unfolds still uses the flags it read at its start, so the new area comes one
    // poll later and the third poll adds nothing.
    pointer.pointer = PhysicalPoint{960, 3}; // unfolds: the next poll draws the wide capsule
    hover_tick(with_shape, loop);
    hover_tick(with_shape, loop);
    hover_tick(with_shape, loop);
    ASSERT_EQ(shape.areas.size(), 2u);
    EXPECT_EQ(shape.areas[1], (VisibleArea{{5, 5, 330, 74}, 28}));
}

TEST(HoverControllerLoop, PollsAtOnceThenEverySixteenMilliseconds) {
    AppState state;
    ScriptedPointer pointer;
    ClickThroughLog input;
    AnimationLog animator;
    RecordingEventSink sink;
    FakeClock clock;
    const HoverDeps deps{state,    make_flag(), {1920, 1.0, {}}, pointer, input,
                         animator, sink,        nullptr};

    std::jthread loop([&](std::stop_token stop) { run_hover_controller(deps, clock, stop); });
    for (int poll = 0; poll < 3; ++poll) {
        ASSERT_TRUE(clock.wait_for_sleepers(1));
        clock.advance(milliseconds(16));
    }
    // Three advances allow three more polls after the first, hence 4 reads. Waiting for the
    // sleeper also means the loop thread is parked while reads, a plain int, is examined.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(pointer.reads, 4);
    // Stop is requested before the sleeper is released, otherwise the loop could wake and poll
    // again.
    loop.request_stop();
    clock.release_sleepers();
    loop.join();
    for (const Clock::Duration slept : clock.sleeps()) {
        EXPECT_EQ(slept, milliseconds(16));
    }
}

// Unfold, then fold, through a real animator: the window is 84 high as soon as the unfold
// is sent, the height sync is free again at once, and the fold leaves the height alone.
TEST(HoverWithAnimator, TheUnfoldedHeightIsInPlaceBeforeThePageHearsAndTheFoldLeavesIt) {
    FakeClock clock;
    AppState state;
    auto window = std::make_shared<FakeWindow>("main", LogicalRect{790, 0, 340, 60});
    ScriptedPointer pointer;
    ClickThroughLog input;
    RecordingEventSink sink;
    ThreadAnimator animator(window, clock);
    const HoverDeps deps{state,    make_flag(), {1920, 1.0, {}}, pointer, input,
                         animator, sink,        nullptr};
    HoverLoopState loop;

    pointer.pointer = PhysicalPoint{960, 3};
    hover_tick(deps, loop);
    // The clock was never advanced, so the zero-length tween finished within the tick. The counter
    // is back at 0, unlike with AnimationLog, where it stays at 1.
    EXPECT_EQ(window->bounds(), (LogicalRect{790, 0, 340, 84}));
    EXPECT_EQ(state.height_animation_generation->load(), 0u);
    EXPECT_FALSE(animator.busy());

    pointer.pointer = PhysicalPoint{960, 400};
    pointer.frame = PhysicalRect{790, 0, 340, 84};
    hover_tick(deps, loop);
    EXPECT_EQ(sink.events().back(), (RecordedEvent{"set-expand", "false"}));
    EXPECT_EQ(window->bounds(), (LogicalRect{790, 0, 340, 84}));
    EXPECT_EQ(state.height_animation_generation->load(), 0u);
}

} // namespace
} // namespace capsulon
