/*
 * Checks that now() moves on by at least 2 ms across a sleep_for() of 2 ms.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace capsulon {

TEST(SystemClock, IsMonotonicAndSleepsAtLeastTheAskedTime) {
    Clock& clock = system_clock();
    const auto before = clock.now();
    clock.sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(clock.now() - before, std::chrono::milliseconds(2));
}

} // namespace capsulon
