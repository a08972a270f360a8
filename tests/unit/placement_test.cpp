#include "app/placement.h"

#include <gtest/gtest.h>

namespace capsulon {
namespace {

TEST(Placement, WithoutMonitorUsesNineteenTwentyWide) {
    const auto placement = compute_placement(std::nullopt, std::nullopt);
    EXPECT_DOUBLE_EQ(placement.screen_width, 1920.0);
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
    EXPECT_DOUBLE_EQ(placement.screen_width, 1920.0);
    EXPECT_DOUBLE_EQ(placement.window_scale, 2.0);
}

TEST(Placement, UnusableReadingsFallBack) {
    const auto placement = compute_placement(0.0, MonitorInfo{0, 1.0});
    EXPECT_DOUBLE_EQ(placement.window_scale, 1.0);
    EXPECT_DOUBLE_EQ(placement.screen_width, 1920.0);
}

} // namespace
} // namespace capsulon
