/*
 * Checks the arithmetic behind the window's sizes and places, with plain numbers in and rectangles
 * or tween lists out, so no window or clock is needed. Sizes are first chosen or bounded, then
 * placed around a centre and kept within the work area, and the result is described as tweens for
 * an animator to play. Resizes have zero duration and take one step, while slides to the home
 * position last 300 ms. Most places assume a screen 1920 wide, where a 340 wide window sits at
 * 790.
 */
#include "window/window_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace capsulon {
namespace {

using std::chrono::milliseconds;

// Each left edge follows from the target's width: (1920 − 70) / 2 = 925 and (1920 − 340) / 2 =
// 790. The scale is only carried along; the rectangles stay in logical units.
TEST(WindowGeometry, MinimiseAndRestoreOnA1920WideMonitor) {
    const Animation minimise = minimize_animation(true, {790, 0, 340, 84}, 1920, 1.25);
    ASSERT_EQ(minimise.tweens.size(), 1u);
    EXPECT_EQ(minimise.tweens[0].kind, TweenKind::bounds);
    EXPECT_EQ(minimise.tweens[0].from, (LogicalRect{790, 0, 340, 84}));
    EXPECT_EQ(minimise.tweens[0].to, (LogicalRect{925, 0, 70, 12}));
    EXPECT_EQ(minimise.tweens[0].duration, Clock::Duration::zero());
    EXPECT_EQ(minimise.tweens[0].scale, 1.25);

    const Animation restore = minimize_animation(false, {925, 0, 70, 12}, 1920, 1.0);
    EXPECT_EQ(restore.tweens[0].to, (LogicalRect{790, 0, 340, 84}));
    EXPECT_EQ(restore.tweens[0].duration, Clock::Duration::zero());
}

// The window holds the panel before the page grows it, and gives it up only after the page
// has shrunk it: both resizes are one step.
TEST(WindowGeometry, LargeAiPanelOpensCentredAndKeepsItsTopInOneStep) {
    // The centre at 790 + 170 = 960 is kept, which gives 960 − 310 = 650. The top stays at 7
    // because 7 + 650 = 657 is well inside the 1080 of room.
    const Animation open =
        panel_open_animation({790, 7, 340, 84}, agent_panel_size("large"), 1920, 1080, 1.0);
    ASSERT_EQ(open.tweens.size(), 1u);
    EXPECT_EQ(open.tweens[0].to, (LogicalRect{650, 7, 620, 650}));
    EXPECT_EQ(open.tweens[0].duration, Clock::Duration::zero());
}

// The top is the smaller of y and the work area's bottom minus the height, and then at least 0.
// For the second row 1080 − 650 = 430; for the last, 500 − 700 = −200 is raised to 0. The order
// matters: the limit at the top of the screen wins when both cannot be met.
TEST(WindowGeometry, AWindowMovesUpOnlyAsFarAsItsBottomNeeds) {
    struct Row {
        double y;
        double height;
        double work_area_bottom;
        double top;
    };
    const Row rows[] = {
        {600, 430, 1080, 600}, // fits
        {600, 650, 1080, 430}, // bottom at 1250 otherwise
        {600, 650, 1030, 380}, // above a dock
        {-40, 430, 1080, 0},   // never above the screen's top
        {600, 700, 500, 0},    // taller than the room: the top stays on the screen
    };
    for (const Row& row : rows) {
        EXPECT_EQ(top_within_work_area(row.y, row.height, row.work_area_bottom), row.top)
            << row.y << " + " << row.height << " in " << row.work_area_bottom;
    }
}

// The slide starts where the shrink ends. Here that is already home, so it goes from 790 to 790,
// yet the second tween is still present and callers can count on two.
TEST(WindowGeometry, APanelClosesAroundItsCentreThenSlidesHome) {
    const Animation close = panel_close_animation({650, 0, 620, 650}, 1920, 1.0);
    ASSERT_EQ(close.tweens.size(), 2u);
    EXPECT_EQ(close.tweens[0].kind, TweenKind::bounds);
    EXPECT_EQ(close.tweens[0].to, (LogicalRect{790, 0, 340, 84})); // 650 + 310 − 170
    EXPECT_EQ(close.tweens[0].duration, Clock::Duration::zero());
    EXPECT_EQ(close.tweens[1].kind, TweenKind::position);
    EXPECT_EQ(close.tweens[1].from.x, 790);
    EXPECT_EQ(close.tweens[1].to.x, 790);
    EXPECT_EQ(close.tweens[1].to.y, 0);
    EXPECT_EQ(close.tweens[1].duration, milliseconds(300));
}

// The shrink keeps the panel's own centre, 290, and its top, not the screen's centre. Only the
// second tween brings it home, so it has to start from 120, 300 and not from the panel's old left
// edge at 100.
TEST(WindowGeometry, AMovedPanelShrinksWhereItIsAndTheSlideStartsThere) {
    const Animation close = panel_close_animation({100, 300, 380, 430}, 1920, 1.0);
    EXPECT_EQ(close.tweens[0].to, (LogicalRect{120, 300, 340, 84})); // 100 + 190 − 170
    EXPECT_EQ(close.tweens[1].from.x, 120);
    EXPECT_EQ(close.tweens[1].from.y, 300);
    EXPECT_EQ(close.tweens[1].to.x, 790);
}

// The home x is handed in by the caller, while the home y is fixed at 0. A position tween leaves
// the window's size alone.
TEST(WindowGeometry, DragSettlesAtHome) {
    const Animation settle = drag_settle_animation({400, 250, 340, 84}, 790);
    ASSERT_EQ(settle.tweens.size(), 1u);
    EXPECT_EQ(settle.tweens[0].kind, TweenKind::position);
    EXPECT_EQ(settle.tweens[0].from.x, 400);
    EXPECT_EQ(settle.tweens[0].from.y, 250);
    EXPECT_EQ(settle.tweens[0].to.x, 790);
    EXPECT_EQ(settle.tweens[0].to.y, 0);
    EXPECT_EQ(settle.tweens[0].duration, milliseconds(300));
}

// Names are matched exactly, so "Small" and the empty string get the medium size instead of an
// error.
TEST(WindowGeometry, AgentPanelSizes) {
    EXPECT_EQ(agent_panel_size("small"), (LogicalSize{380, 410}));
    EXPECT_EQ(agent_panel_size("large"), (LogicalSize{620, 650}));
    EXPECT_EQ(agent_panel_size("medium"), (LogicalSize{520, 550}));
    EXPECT_EQ(agent_panel_size("Small"), (LogicalSize{520, 550}));
    EXPECT_EQ(agent_panel_size(""), (LogicalSize{520, 550}));
}

// Anything other than the three lower case names becomes "time", including the empty string, so a
// stored view is one of the three.
TEST(WindowGeometry, ViewNamesAreExact) {
    struct Row {
        const char* given;
        const char* stored;
    };
    for (const Row row : std::vector<Row>{{"time", "time"},
                                          {"lyric", "lyric"},
                                          {"agent", "agent"},
                                          {"Lyric", "time"},
                                          {"", "time"},
                                          {"weather", "time"}}) {
        EXPECT_EQ(normalize_view(row.given), row.stored) << row.given;
    }
}

// Both limits belong to the range: 60 and 650 come back unchanged. A work area of 1080 is high
// enough to play no part here.
TEST(WindowGeometry, SyncedHeightIsClampedToSixtyAndTheLargePanelsHeight) {
    struct Row {
        double asked;
        double clamped;
    };
    for (const Row row :
         std::vector<Row>{{30, 60}, {60, 60}, {84, 84}, {620, 620}, {650, 650}, {1000, 650}}) {
        EXPECT_EQ(clamp_synced_height(row.asked, 1080), row.clamped) << row.asked;
    }
}

// Each side is cut to the work area first and raised to the floor of 70 by 60 last, so the floor
// wins: a work area of 50 by 40 still gives 70 by 60. Huge values such as 1e300 must be bounded
// while they are still doubles, before anything turns them into pixels.
TEST(WindowGeometry, NoPageSizePassesTheWorkArea) {
    struct Row {
        LogicalSize asked;
        LogicalSize work_area;
        LogicalSize bounded;
    };
    const Row rows[] = {
        {{380, 430}, {1920, 1050}, {380, 430}},         // the music panel as the page opens it
        {{100000, 100000}, {1920, 1050}, {1920, 1050}}, // the whole work area at most
        {{32767, 430}, {1366, 728}, {1366, 430}},       // each side on its own
        {{380, 1e300}, {1366, 728}, {380, 728}},        //
        {{0, -5}, {1920, 1050}, {70, 60}},              // never smaller than the capsule gets
        {{-1e300, 430}, {1920, 1050}, {70, 430}},       //
        {{380, 430}, {50, 40}, {70, 60}},               // a work area below the floor
    };
    for (const Row& row : rows) {
        EXPECT_EQ(bound_page_window_size(row.asked, row.work_area), row.bounded)
            << row.asked.width << " x " << row.asked.height;
    }
    // The ceiling is the lower of 650 and the work area's height: 1000 in 500 gives 500, but
    // 100000 in 728 gives 650. With only 40 of room, the floor of 60 wins again.
    struct HeightRow {
        double asked;
        double work_area_height;
        double clamped;
    };
    for (const HeightRow row : std::vector<HeightRow>{
             {1000, 500, 500}, {400, 500, 400}, {30, 500, 60}, {600, 40, 60}, {100000, 728, 650}}) {
        EXPECT_EQ(clamp_synced_height(row.asked, row.work_area_height), row.clamped)
            << row.asked << " in " << row.work_area_height;
    }
}

} // namespace
} // namespace capsulon
