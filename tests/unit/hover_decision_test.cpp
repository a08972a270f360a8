/*
 * Checks the pure hover calculations with plain values, with no window, thread or clock.
 * hover_thresholds gives the unfold strip and the fold line, capsule_shape turns flags into a
 * size, and mouse_area and visible_area place that size in the window. decide_hover brings these
 * together into whether the pointer is inside, whether click-through must switch, and whether to
 * fold or unfold. Screen widths and shapes are in logical units, while pointers, frames and mouse
 * areas are in device pixels, so many cases repeat a check at another scale.
 */
#include "window/hover_decision.h"

#include <gtest/gtest.h>

#include <vector>

namespace capsulon {
namespace {

TEST(HoverThresholds, ScaleOneAndOneAndAQuarter) {
    // In order: the centre of the screen, half the strip's width, the strip's height and the fold
    // line. At 1.25 the centre is 1536 × 1.25 / 2 = 960, the same device pixel as on the 1920-wide
    // screen at scale 1.
    EXPECT_EQ(hover_thresholds(1920, 1.0), (HoverThresholds{960, 75, 12, 90}));
    // 93.75 and 112.5 are truncated.
    EXPECT_EQ(hover_thresholds(1536, 1.25), (HoverThresholds{960, 93, 15, 112}));
}

// The screen width is logical and the pointer is in device pixels. At scale 2 a 1258-wide screen
// therefore has its centre at device pixel 1258, not 629.
struct StripRow {
    double screen_width;
    double scale;
    PhysicalPoint pointer;
    bool expanded;
    FoldChange change;
};

class HoverStripTest : public ::testing::TestWithParam<StripRow> {};

TEST_P(HoverStripTest, UnfoldsInsideTheStripAndFoldsBelowTheFoldLine) {
    const StripRow row = GetParam();
    HoverInput input;
    input.pointer = row.pointer;
    // The same frame serves every row, although it lies far from most pointers: the strip is
    // measured from the screen's centre, not from the window.
    input.frame = PhysicalRect{0, 0, 340, 84};
    input.flags.capsule_expanded = row.expanded;
    const HoverDecision decision = decide_hover({row.screen_width, row.scale, {}}, input);
    EXPECT_EQ(decision.change, row.change)
        << "(" << row.pointer.x << ", " << row.pointer.y << ") at scale " << row.scale;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HoverStripTest,
    ::testing::Values(
        // Scale 1, 1920 wide: unfold for 885 < x < 1035 and y < 12, fold for y > 90.
        StripRow{1920, 1.0, {886, 0}, false, FoldChange::unfold},
        StripRow{1920, 1.0, {1034, 11}, false, FoldChange::unfold},
        StripRow{1920, 1.0, {885, 0}, false, FoldChange::none},
        StripRow{1920, 1.0, {1035, 0}, false, FoldChange::none},
        StripRow{1920, 1.0, {960, 12}, false, FoldChange::none},
        StripRow{1920, 1.0, {960, 0}, true, FoldChange::none}, // already unfolded
        StripRow{1920, 1.0, {960, 91}, true, FoldChange::fold},
        StripRow{1920, 1.0, {960, 90}, true, FoldChange::none},
        StripRow{1920, 1.0, {10, 500}, false, FoldChange::none}, // already folded
        StripRow{1920, 1.0, {300, 50}, true, FoldChange::none},  // between the lines
        // Scale 1.25, 1536 wide: unfold for 867 < x < 1053 and y < 15, fold for y > 112.
        StripRow{1536, 1.25, {868, 14}, false, FoldChange::unfold},
        StripRow{1536, 1.25, {1052, 0}, false, FoldChange::unfold},
        StripRow{1536, 1.25, {867, 0}, false, FoldChange::none},
        StripRow{1536, 1.25, {1053, 0}, false, FoldChange::none},
        StripRow{1536, 1.25, {960, 15}, false, FoldChange::none},
        StripRow{1536, 1.25, {960, 113}, true, FoldChange::fold},
        StripRow{1536, 1.25, {960, 112}, true, FoldChange::none},
        // Scale 2, 1258 wide: unfold for 1108 < x < 1408 and y < 24, fold for y > 180;
        // the pointer comes in device pixels, so odd positions count one by one.
        StripRow{1258, 2.0, {1109, 23}, false, FoldChange::unfold},
        StripRow{1258, 2.0, {1108, 23}, false, FoldChange::none},
        StripRow{1258, 2.0, {1407, 0}, false, FoldChange::unfold},
        StripRow{1258, 2.0, {1408, 0}, false, FoldChange::none},
        StripRow{1258, 2.0, {1258, 24}, false, FoldChange::none},
        StripRow{1258, 2.0, {1258, 181}, true, FoldChange::fold},
        StripRow{1258, 2.0, {1258, 180}, true, FoldChange::none}));

// A shape lists the capsule's width, its height and the width of the window it is centred in. The
// panels and the minimised bar fill their window, so their first and last numbers agree.
struct ShapeRow {
    const char* what;
    HoverFlags flags;
    CapsuleShape shape;
};

// Each row starts from default flags and changes only what its case needs. The lambdas capture
// nothing, which is what lets them convert to a plain function pointer.
HoverFlags flags_with(void (*change)(HoverFlags&)) {
    HoverFlags flags;
    change(flags);
    return flags;
}

class CapsuleShapeTest : public ::testing::TestWithParam<ShapeRow> {};

TEST_P(CapsuleShapeTest, FirstMatchingRowDecides) {
    const ShapeRow& row = GetParam();
    // One frame serves all rows, but only the music panel takes its size from it: 570 / 1.5 = 380
    // and 645 / 1.5 = 430.
    EXPECT_EQ(capsule_shape(row.flags, PhysicalRect{0, 0, 570, 645}, 1.5), row.shape) << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    States, CapsuleShapeTest,
    ::testing::Values(ShapeRow{"minimised beats an open panel",
                               flags_with([](HoverFlags& f) {
                                   // Both the minimised and the music conditions hold here, so the
                                   // result depends on the minimised check coming first.
                                   f.capsule_minimized = true;
                                   f.music_expanded = true;
                                   f.current_view = "lyric";
                               }),
                               {70, 12, 70}},
                      ShapeRow{"music panel: the window's own size",
                               flags_with([](HoverFlags& f) {
                                   f.music_expanded = true;
                                   f.current_view = "lyric";
                               }),
                               {380, 430, 380}},
                      ShapeRow{"AI panel small",
                               flags_with([](HoverFlags& f) {
                                   f.agent_expanded = true;
                                   f.current_view = "agent";
                                   f.agent_window_size = "small";
                               }),
                               {380, 400, 380}},
                      ShapeRow{"AI panel large",
                               flags_with([](HoverFlags& f) {
                                   f.agent_expanded = true;
                                   f.current_view = "agent";
                                   f.agent_window_size = "large";
                               }),
                               {620, 640, 620}},
                      ShapeRow{"AI panel of another size name is medium",
                               flags_with([](HoverFlags& f) {
                                   f.agent_expanded = true;
                                   f.current_view = "agent";
                                   // Size names are compared with their case, so "Large" is not
                                   // "large" and gets the medium size.
                                   f.agent_window_size = "Large";
                               }),
                               {520, 540, 520}},
                      ShapeRow{"AI panel open but another view shows",
                               flags_with([](HoverFlags& f) {
                                   // The open flag alone does not give the panel's size. The view
                                   // must be "agent" too, otherwise the folded capsule's size
                                   // applies.
                                   f.agent_expanded = true;
                                   f.current_view = "time";
                               }),
                               {140, 50, 340}},
                      ShapeRow{"folded lyric line",
                               flags_with([](HoverFlags& f) {
                                   // The wide line needs the lyric view, present media and the
                                   // lyric mode together. The two rows after this one each take
                                   // one of these away and drop back to 140.
                                   f.current_view = "lyric";
                                   f.media_present = true;
                                   f.lyric_mode = "lyric";
                               }),
                               {320, 50, 340}},
                      ShapeRow{"folded lyric view with lyrics off",
                               flags_with([](HoverFlags& f) {
                                   f.current_view = "lyric";
                                   f.media_present = true;
                                   f.lyric_mode = "off";
                               }),
                               {140, 50, 340}},
                      ShapeRow{"folded lyric view without media",
                               flags_with([](HoverFlags& f) {
                                   f.current_view = "lyric";
                                   f.lyric_mode = "lyric";
                               }),
                               {140, 50, 340}},
                      ShapeRow{"folded time view", HoverFlags{}, {140, 50, 340}},
                      ShapeRow{"unfolded",
                               flags_with([](HoverFlags& f) { f.capsule_expanded = true; }),
                               {330, 74, 340}}));

TEST(CapsuleShape, MusicPanelFallsBackWhenTheFrameCannotBeRead) {
    HoverFlags flags;
    flags.music_expanded = true;
    flags.current_view = "lyric";
    // Without a frame the height cannot be derived, so a fixed 380 × 360 is used instead.
    EXPECT_EQ(capsule_shape(flags, std::nullopt, 1.0), (CapsuleShape{380, 360, 380}));
}

TEST(MouseArea, FoldedTimeViewAtTheTopCentre) {
    const MouseArea area = mouse_area({140, 50, 340}, {790, 0, 340, 84}, 1.0);
    // The capsule is centred across the window, 790 + (340 - 140) / 2 = 890, and starts 5 below
    // its top. The bottom is 5 + 50 = 55, so the window's height of 84 plays no part.
    EXPECT_EQ(area, (MouseArea{890, 5, 1030, 55}));
    EXPECT_TRUE(area.contains({890, 5})); // edges count as inside
    EXPECT_TRUE(area.contains({1030, 55}));
    EXPECT_FALSE(area.contains({889, 30}));
    EXPECT_FALSE(area.contains({960, 56}));
}

// The left edge is 1000 + (425 - 175) / 2 = 1125 and the top is 5 × 1.25 = 6.25. Fractions stay in
// the mouse area, whereas the thresholds are cut to whole pixels.
TEST(MouseArea, ScalesWithTheWindow) {
    // 1.25: the 340-wide window is 425 device pixels; the capsule 175 × 62.5.
    EXPECT_EQ(mouse_area({140, 50, 340}, {1000, 0, 425, 105}, 1.25),
              (MouseArea{1125, 6.25, 1300, 68.75}));
}

TEST(MouseArea, ScaleTwoEdgesInDevicePixels) {
    // The folded capsule in a 680 × 120 device-pixel window at x = 1088: 280 × 100
    // from (1288, 10); one device pixel past an edge is outside.
    const MouseArea area = mouse_area({140, 50, 340}, {1088, 0, 680, 120}, 2.0);
    EXPECT_EQ(area, (MouseArea{1288, 10, 1568, 110}));
    EXPECT_TRUE(area.contains({1288, 10}));
    EXPECT_TRUE(area.contains({1568, 110}));
    EXPECT_FALSE(area.contains({1287, 60}));
    EXPECT_FALSE(area.contains({1569, 60}));
    EXPECT_FALSE(area.contains({1400, 9}));
    EXPECT_FALSE(area.contains({1400, 111}));
}

// Builds an input with default flags, which means a folded capsule. The catching argument says
// whether the window was already taking the mouse before this poll.
HoverInput input_at(PhysicalPoint pointer, bool catching = false) {
    HoverInput input;
    input.pointer = pointer;
    input.frame = PhysicalRect{790, 0, 340, 84};
    input.catching = catching;
    return input;
}

// An empty click_through means that nothing has to change. A value appears only when inside
// differs from catching: false on entering, so that the window takes the mouse, and true on
// leaving.
TEST(HoverDecision, SwitchesClickThroughOnlyWhenThePointerCrossesTheEdge) {
    const HoverConfig config{1920, 1.0, {}};
    EXPECT_EQ(decide_hover(config, input_at({890, 5})).click_through, false); // enters
    EXPECT_EQ(decide_hover(config, input_at({900, 30}, true)).click_through, std::nullopt);
    EXPECT_EQ(decide_hover(config, input_at({889, 30}, true)).click_through, true); // leaves
    EXPECT_EQ(decide_hover(config, input_at({10, 700})).click_through, std::nullopt);
}

TEST(HoverDecision, AnUnreadableFrameCountsAsOutside) {
    // The point lies on the capsule, so only the missing frame can make it count as outside. As
    // the window was catching, the decision also lets clicks through again.
    HoverInput input = input_at({900, 30}, true);
    input.frame.reset();
    const HoverDecision decision = decide_hover({1920, 1.0, {}}, input);
    EXPECT_FALSE(decision.inside);
    EXPECT_EQ(decision.click_through, true);
}

TEST(HoverDecision, HeightTweenStartsFromTheWindowsHeight) {
    const HoverConfig config{1536, 1.25, {}};
    HoverInput input = input_at({960, 0});
    input.frame = PhysicalRect{755, 0, 425, 80};
    // The start is the real height in logical units, 80 / 1.25 = 64, not the nominal 60. An
    // animation begun from there does not jump.
    EXPECT_EQ(decide_hover(config, input).height, (HeightRequest{64, 84}));

    input.frame.reset();
    // With no frame to read, the start falls back to the nominal height of the present state: 60
    // when folded, 84 when unfolded.
    EXPECT_EQ(decide_hover(config, input).height, (HeightRequest{60, 84}));
    input.pointer = {960, 500};
    input.flags.capsule_expanded = true;
    // A fold still carries a height request here. It is hover_tick that starts no animation for
    // it, as the controller tests check.
    EXPECT_EQ(decide_hover(config, input).height, (HeightRequest{84, 60}));
}

TEST(HoverDecision, FoldingIsHeldOffWhileAnythingHoldsTheCapsule) {
    using Change = void (*)(HoverFlags&);
    // Each hold is tried alone, against unfolding as well as folding. The panel flags are set
    // without changing the view, so the flag by itself must be enough.
    const std::vector<Change> holds{[](HoverFlags& f) { f.hover_locked = true; },
                                    [](HoverFlags& f) { f.dragging = true; },
                                    [](HoverFlags& f) { f.interacting = true; },
                                    [](HoverFlags& f) { f.capsule_minimized = true; },
                                    [](HoverFlags& f) { f.agent_expanded = true; },
                                    [](HoverFlags& f) { f.music_expanded = true; }};
    const HoverConfig config{1920, 1.0, {}};
    for (std::size_t i = 0; i < holds.size(); ++i) {
        // Both inputs are built anew on each pass, so that holds from earlier passes do not add up
        // and hide one that has no effect.
        HoverInput unfold = input_at({960, 0});
        holds[i](unfold.flags);
        EXPECT_EQ(decide_hover(config, unfold).change, FoldChange::none) << "hold " << i;

        HoverInput fold = input_at({960, 500});
        // Without this flag the capsule would count as already folded, and the result would be
        // none whatever the hold did.
        fold.flags.capsule_expanded = true;
        holds[i](fold.flags);
        EXPECT_EQ(decide_hover(config, fold).change, FoldChange::none) << "hold " << i;
    }
}

TEST(HoverDecision, LargeAiPanelCatchesTheMouseOverItsWholeArea) {
    // The bottom right corner of the panel, 1270 × 645, which is inside because edges count. It is
    // also far below the fold line of 90, so only the open panel keeps the capsule from folding.
    HoverInput input = input_at({650 + 620, 5 + 640});
    input.frame = PhysicalRect{650, 0, 620, 650};
    input.flags.agent_expanded = true;
    input.flags.capsule_expanded = true;
    input.flags.current_view = "agent";
    input.flags.agent_window_size = "large";
    const HoverDecision decision = decide_hover({1920, 1.0, {}}, input);
    EXPECT_EQ(decision.area, (MouseArea{650, 5, 1270, 645}));
    EXPECT_TRUE(decision.inside);
    EXPECT_EQ(decision.change, FoldChange::none);
}

TEST(HoverDecision, MinimisedCapsuleIsASmallBarAndNeverUnfolds) {
    // This point is within the unfold strip, since 885 < 960 < 1035 and 5 < 12, so the minimised
    // flag alone prevents the unfold.
    HoverInput input = input_at({960, 5});
    input.frame = PhysicalRect{925, 0, 70, 12};
    input.flags.capsule_minimized = true;
    const HoverDecision decision = decide_hover({1920, 1.0, {}}, input);
    EXPECT_EQ(decision.area, (MouseArea{925, 5, 995, 17}));
    EXPECT_TRUE(decision.inside);
    EXPECT_EQ(decision.change, FoldChange::none);
}

TEST(HoverDecision, MeasuresTheStripOnTheCapsulesOwnMonitor) {
    // A second monitor to the right of a 2560-wide one, its top 100 px lower.
    const HoverConfig config{1920, 1.0, {2560, 100}};
    // Measured from the monitor's origin this is (960, 5), inside the strip. Taken as a raw
    // position, y 105 would be far below it.
    HoverInput input = input_at({2560 + 960, 100 + 5});
    input.frame = PhysicalRect{2560 + 790, 100, 340, 84};
    EXPECT_EQ(decide_hover(config, input).change, FoldChange::unfold);

    input.pointer = {960, 5}; // the same spot on the first monitor
    EXPECT_EQ(decide_hover(config, input).change, FoldChange::none);
    // Relative to the monitor y is 50 - 100 = -50, which is less than 12 but must not unfold, so
    // the strip is bounded at the top as well.
    input.pointer = {2560 + 960, 50}; // above the capsule's monitor
    EXPECT_EQ(decide_hover(config, input).change, FoldChange::none);

    input.flags.capsule_expanded = true;
    // Relative to the monitor y is 91, the first pixel past the fold line of 90.
    input.pointer = {2560 + 960, 100 + 91};
    EXPECT_EQ(decide_hover(config, input).change, FoldChange::fold);
}

// The shape is logical, while the expected area is in whole device pixels counted from the
// window's own corner, followed by the corner radius.
struct AreaCase {
    CapsuleShape shape;
    double scale;
    VisibleArea area;
};

// Low shapes are fully rounded: 50 / 2 = 25 and 12 / 2 = 6. Taller ones have a smaller radius than
// half their height, 28 for the unfolded capsule and 24 for the panel. In the scaled case the top,
// 6.25, becomes 6, the height, 62.5, becomes 63, and the radius, 31.25, becomes 31.
TEST(VisibleArea, RoundedCapsuleInsideItsWindow) {
    const std::vector<AreaCase> cases{
        {{140, 50, 340}, 1.0, {{100, 5, 140, 50}, 25}},  // folded
        {{320, 50, 340}, 1.0, {{10, 5, 320, 50}, 25}},   // lyric line
        {{330, 74, 340}, 1.0, {{5, 5, 330, 74}, 28}},    // unfolded
        {{70, 12, 70}, 1.0, {{0, 5, 70, 12}, 6}},        // minimised bar
        {{620, 640, 620}, 1.0, {{0, 5, 620, 640}, 24}},  // large AI panel
        {{140, 50, 340}, 1.25, {{125, 6, 175, 63}, 31}}, // scaled, halves away from zero
    };
    for (const auto& c : cases) {
        EXPECT_EQ(visible_area(c.shape, c.scale), c.area) << c.shape.width << "x" << c.shape.height;
    }
}

} // namespace
} // namespace capsulon
