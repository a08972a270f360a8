/*
 * Checks how monitor readings become logical screen sizes and a home position, and how logical
 * positions become device pixels. compute_placement() takes the window's scale and the monitor's
 * readings separately, either of which may be missing, and puts defaults in place of unusable
 * ones.
 */
#include "app/placement.h"
#include "window/physical_pixels.h"

#include <gtest/gtest.h>

#include <utility>

namespace capsulon {
namespace {

TEST(Placement, WithoutMonitorUsesNineteenTwentyWide) {
    const auto placement = compute_placement(std::nullopt, std::nullopt);
    EXPECT_DOUBLE_EQ(placement.screen_width, 1920.0);
    // The expected positions fit (width - 340) / 2: 1920 gives 790, and 2048 in the next test
    // gives 854.
    EXPECT_DOUBLE_EQ(placement.home_x, 790.0);
    EXPECT_DOUBLE_EQ(placement.window_scale, 1.0);
}

TEST(Placement, DividesPhysicalWidthByTheMonitorsScale) {
    const auto placement = compute_placement(1.25, MonitorInfo{2560, 1.25});
    EXPECT_DOUBLE_EQ(placement.screen_width, 2048.0);
    EXPECT_DOUBLE_EQ(placement.home_x, 854.0);
    EXPECT_DOUBLE_EQ(placement.window_scale, 1.25);
}

TEST(Placement, WindowAndMonitorScalesAreReadApart) {
    const auto placement = compute_placement(2.0, MonitorInfo{1920, 1.0});
    // The window's scale of 2.0 must not touch the monitor's width: 1920 / 1.0 stays 1920 and does
    // not become 960.
    EXPECT_DOUBLE_EQ(placement.screen_width, 1920.0);
    EXPECT_DOUBLE_EQ(placement.window_scale, 2.0);
}

TEST(Placement, UnusableReadingsFallBack) {
    // Zero counts as no reading for both the scale and the width.
    const auto placement = compute_placement(0.0, MonitorInfo{0, 1.0});
    EXPECT_DOUBLE_EQ(placement.window_scale, 1.0);
    EXPECT_DOUBLE_EQ(placement.screen_width, 1920.0);
}

TEST(Placement, TheWorkAreaIsLogicalAndFallsBackToTheMonitor) {
    struct Row {
        std::optional<MonitorInfo> monitor;
        double width;
        double height;
        double top;
    };
    // The work area is divided by the monitor's scale. In the third row 1300 / 1.25 = 1040 and 50
    // / 1.25 = 40. In the last row the zero width falls back to the monitor's 1366 and the zero
    // height to 1080.
    const Row rows[] = {
        {std::nullopt, 1920, 1080, 0},
        {MonitorInfo{2560, 1.25, 2560, 1350}, 2048, 1080, 0},
        {MonitorInfo{2560, 1.25, 2560, 1300, 50}, 2048, 1040, 40},
        {MonitorInfo{1366, 1.0, 1366, 740}, 1366, 740, 0},
        {MonitorInfo{1366, 1.0, 0, 0}, 1366, 1080, 0},
    };
    for (const Row& row : rows) {
        const auto placement = compute_placement(1.0, row.monitor);
        EXPECT_DOUBLE_EQ(placement.work_area_width, row.width);
        EXPECT_DOUBLE_EQ(placement.work_area_height, row.height);
        EXPECT_DOUBLE_EQ(placement.work_area_top, row.top);
    }
}

TEST(Placement, HomePositionOnAnOddWidthRoundsToTheNearestPixel) {
    // 1365 wide: home x 512.5, which the window system can only take whole.
    const auto placement = compute_placement(1.0, MonitorInfo{1365, 1.0});
    EXPECT_DOUBLE_EQ(placement.home_x, 512.5);
    EXPECT_EQ(to_physical(placement.home_x, 1.0), 513);
}

TEST(Placement, PositionsRoundToTheNearestDevicePixelNotDown) {
    // Halves go away from zero, so -0.5 gives -1 and 1109.5 gives 1110. Cutting off the fraction
    // would turn 854.6 into 854.
    const std::pair<double, int> cases[] = {{790.0, 790}, {854.4, 854}, {854.6, 855},
                                            {-0.5, -1},   {0.49, 0},    {1109.5, 1110}};
    for (const auto& [logical, pixels] : cases) {
        EXPECT_EQ(to_physical(logical, 1.0), pixels) << logical;
    }
}

} // namespace
} // namespace capsulon
