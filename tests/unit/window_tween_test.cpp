/*
 * Checks how a tween becomes window calls: elapsed time is eased into a frame, the frame is
 * applied according to the tween's kind, and logical units are turned into device pixels. It also
 * checks what happens between animations. A generation number on a shared counter tells whether a
 * height tween is still the newest, animation_target works out where a list of tweens would end,
 * and take_over decides what runs when a new animation interrupts an older one.
 */
#include "window/physical_pixels.h"
#include "window/tween.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace capsulon {
namespace {

using std::chrono::milliseconds;

// Fields a call does not set stay zero, so comparing whole rectangles also shows that nothing else
// was passed.
struct WindowCall {
    std::string what;
    LogicalRect rect;
    bool operator==(const WindowCall&) const = default;
};

struct CallRecordingWindow final : WindowHandle {
    std::vector<WindowCall> calls;
    std::string label() const override { return "main"; }
    std::optional<double> scale_factor() const override { return 1.0; }
    // With no bounds to read, the values in the log can only come from the tween and frame handed
    // in.
    std::optional<LogicalRect> bounds() const override { return std::nullopt; }
    void set_position(double x, double y) override { calls.push_back({"position", {x, y, 0, 0}}); }
    void set_size(double width, double height) override {
        calls.push_back({"size", {0, 0, width, height}});
    }
    void set_bounds(const LogicalRect& rect) override { calls.push_back({"bounds", rect}); }
    void show() override {}
    void focus() override {}
};

// The curve is 1 − (1 − p)³, so halfway in time is 1 − 0.125 = 0.875 of the way. Progress is
// clamped to 0…1 first; otherwise 1.5 would give 1.125 and overshoot the target.
TEST(EaseOutCubic, FollowsOneMinusCubeOfTheRest) {
    struct Row {
        double progress;
        double eased;
    };
    for (const Row row : std::vector<Row>{{0.0, 0.0},
                                          {0.5, 0.875},
                                          {0.25, 1 - 0.75 * 0.75 * 0.75},
                                          {1.0, 1.0},
                                          {-0.5, 0.0},
                                          {1.5, 1.0}}) {
        EXPECT_DOUBLE_EQ(ease_out_cubic(row.progress), row.eased) << row.progress;
    }
}

// Converting a double outside the 32 bit range to an integer is undefined in C++, so 3e9 and −3e9
// have to be stopped at the limits before the cast.
TEST(ToPhysical, RoundsHalvesAwayFromZeroAndSaturates) {
    struct Row {
        double logical;
        double scale;
        std::int32_t physical;
    };
    // NaN compares false with both limits, so a plain range check lets it through; it needs its
    // own answer, 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Row row : std::vector<Row>{{12.5, 1.0, 13},
                                          {-12.5, 1.0, -13},
                                          {12.49, 1.0, 12},
                                          {340, 1.5, 510},
                                          {84, 1.5, 126},
                                          {925, 1.25, 1156}, // 1156.25
                                          {3e9, 1.0, std::numeric_limits<std::int32_t>::max()},
                                          {-3e9, 1.0, std::numeric_limits<std::int32_t>::min()},
                                          {nan, 1.0, 0}}) {
        EXPECT_EQ(to_physical(row.logical, row.scale), row.physical)
            << row.logical << " × " << row.scale;
    }
}

TEST(ToPhysical, ConvertsEachFieldOfARect) {
    EXPECT_EQ(to_physical(LogicalRect{790, 0, 340, 84}, 1.5), (PhysicalRect{1185, 0, 510, 126}));
}

// Rounding would give 94 and −94 here. The cut goes toward zero on both sides, unlike a floor, and
// large values saturate as they do in to_physical.
TEST(TruncateToI32, CutsTowardZero) {
    EXPECT_EQ(truncate_to_i32(93.75), 93);
    EXPECT_EQ(truncate_to_i32(-93.75), -93);
    EXPECT_EQ(truncate_to_i32(1e12), std::numeric_limits<std::int32_t>::max());
}

// Both ends are compared exactly, so the last frame has to be the target itself and not the result
// of the interpolation. At half time the eased share is 0.875, which makes the width 70 + 236.25 =
// 306.25.
TEST(TweenFrame, StartsAtTheStartEasesAndEndsExactlyOnTheTarget) {
    // Values whose interpolation at k = 1 would not come out exact in floating point.
    const Tween tween =
        bounds_tween({0.1, 0.7, 70, 12}, {0.3, 100.9, 340, 84}, milliseconds(300), 1.0);
    EXPECT_EQ(tween_frame(tween, milliseconds(0)), tween.from);

    const LogicalRect half = tween_frame(tween, milliseconds(150));
    EXPECT_DOUBLE_EQ(half.width, 70 + 270 * 0.875);
    EXPECT_DOUBLE_EQ(half.height, 12 + 72 * 0.875);

    EXPECT_EQ(tween_frame(tween, milliseconds(300)), tween.to);
    EXPECT_EQ(tween_frame(tween, milliseconds(5000)), tween.to); // a very late first step
    EXPECT_FALSE(tween_done(tween, milliseconds(290)));
    EXPECT_TRUE(tween_done(tween, milliseconds(300)));
}

// 790, 340 and 84 times 1.5 are 1185, 510 and 126. An end frame only slightly off could round to a
// neighbouring pixel.
TEST(TweenFrame, ReachesTheTargetInDevicePixelsAtScaleOneAndAHalf) {
    const Tween tween = bounds_tween({925, 0, 70, 12}, {790, 0, 340, 84}, milliseconds(300), 1.5);
    EXPECT_EQ(to_physical(tween_frame(tween, milliseconds(300)), tween.scale),
              (PhysicalRect{1185, 0, 510, 126}));
}

// Elapsed over duration would be 0 / 0 here, so the target has to be chosen without that division.
TEST(TweenFrame, ZeroDurationIsDoneAtOnce) {
    const Tween tween = position_tween(0, 0, 10, 20, Clock::Duration::zero());
    EXPECT_TRUE(tween_done(tween, Clock::Duration::zero()));
    EXPECT_EQ(tween_frame(tween, Clock::Duration::zero()).x, 10);
}

// The height tween ends at 84 but its frame says 70, and 70 is what must reach the window: the
// tween supplies the kind, the frame the numbers. A height tween sets only the size and a position
// tween only the place.
TEST(ApplyTweenFrame, EachKindTouchesOnlyWhatItAnimates) {
    CallRecordingWindow window;
    apply_tween_frame(window, bounds_tween({}, {1, 2, 3, 4}, milliseconds(10), 1.0), {1, 2, 3, 4});
    apply_tween_frame(window, height_tween(60, 84, 340, milliseconds(10), 1.0), {0, 0, 340, 70});
    apply_tween_frame(window, position_tween(0, 0, 5, 6, milliseconds(10)), {5, 6, 0, 0});
    const std::vector<WindowCall> expected{
        {"bounds", {1, 2, 3, 4}}, {"size", {0, 0, 340, 70}}, {"position", {5, 6, 0, 0}}};
    EXPECT_EQ(window.calls, expected);
}

// Ties a height tween to a counter. It counts as the newest for as long as the counter still holds
// its generation.
Tween numbered_height_tween(const Counter& counter, std::uint64_t generation) {
    Tween tween = height_tween(60, 84, 340, milliseconds(350), 1.0);
    tween.generation_counter = counter;
    tween.generation = generation;
    return tween;
}

// Releasing sets the counter to zero only if it still holds the tween's own number. Tween 2 finds
// 3 and leaves it; clearing it would make the running tween 3 look finished.
TEST(TweenGeneration, AnOvertakenTweenLeavesTheCounter) {
    const Counter counter = make_counter(3);
    const Tween older = numbered_height_tween(counter, 2);
    const Tween newest = numbered_height_tween(counter, 3);

    release_generation(older);
    EXPECT_EQ(counter->load(), 3u);
    release_generation(newest);
    EXPECT_EQ(counter->load(), 0u);
}

// The tweens are applied to the given rectangle one after another. The bounds tween replaces all
// of 1, 2, 3, 4, then the position tween changes y from 7 to 0 and keeps the size.
TEST(AnimationTarget, AppliesEachTweenKindInOrder) {
    const Animation collapse{
        {bounds_tween({650, 0, 620, 650}, {790, 7, 340, 84}, milliseconds(350), 1.0),
         position_tween(790, 7, 790, 0, milliseconds(300))}};
    EXPECT_EQ(animation_target(collapse, {1, 2, 3, 4}), (LogicalRect{790, 0, 340, 84}));

    const Animation height{{height_tween(60, 84, 340, milliseconds(350), 1.0)}};
    // A height tween also brings its own width, so 300 becomes 340 while the place 100, 5 is kept.
    EXPECT_EQ(animation_target(height, {100, 5, 300, 60}), (LogicalRect{100, 5, 340, 84}));
}

// A height tween alone would leave the window stranded at x = 850, halfway through the restore.
// The merged tween starts from the midway rectangle, heads for the restore's place and takes its
// duration and generation from the newer tween, so release_generation still works on the right
// counter.
TEST(TakeOver, AHeightTweenFinishesAnInterruptedRestore) {
    const Counter counter = make_counter(1);
    const Animation restore{
        {bounds_tween({925, 0, 70, 12}, {790, 0, 340, 84}, milliseconds(300), 1.0)}};
    const LogicalRect midway{850, 0, 200, 50};

    const Animation result =
        take_over(restore, midway, Animation{{numbered_height_tween(counter, 1)}});
    ASSERT_EQ(result.tweens.size(), 1u);
    const Tween& merged = result.tweens.front();
    EXPECT_EQ(merged.kind, TweenKind::bounds);
    EXPECT_EQ(merged.from, midway);
    EXPECT_EQ(merged.to, (LogicalRect{790, 0, 340, 84}));
    EXPECT_EQ(merged.duration, milliseconds(350));
    EXPECT_EQ(merged.generation_counter, counter);
    EXPECT_EQ(merged.generation, 1u);
}

// Height over height has no unfinished move to rescue, and a bounds tween already names a complete
// target. Both run unchanged, so the closing tween keeps its own start at 650 and not the midway
// 700.
TEST(TakeOver, OtherNewerAnimationsRunAsTheyAre) {
    const Counter counter = make_counter(2);
    const Animation older_height{{numbered_height_tween(counter, 1)}};
    const Animation newer_height{{numbered_height_tween(counter, 2)}};
    const Animation open{
        {bounds_tween({790, 0, 340, 84}, {650, 0, 620, 650}, milliseconds(350), 1.0)}};

    const Animation after_height = take_over(older_height, {790, 0, 340, 70}, newer_height);
    ASSERT_EQ(after_height.tweens.size(), 1u);
    EXPECT_EQ(after_height.tweens.front().kind, TweenKind::height);
    EXPECT_EQ(after_height.tweens.front().to.height, 84);

    const Animation close{
        {bounds_tween({650, 0, 620, 650}, {790, 0, 340, 84}, milliseconds(350), 1.0)}};
    const Animation after_open = take_over(open, {700, 0, 500, 400}, close);
    ASSERT_EQ(after_open.tweens.size(), 1u);
    EXPECT_EQ(after_open.tweens.front().from, (LogicalRect{650, 0, 620, 650}));
}

} // namespace
} // namespace capsulon
