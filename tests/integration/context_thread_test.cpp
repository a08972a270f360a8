#include "platform/linux/context_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <cstdlib>
#include <stdexcept>

namespace capsulon::linux_host {
namespace {

TEST(ContextThread, BuildsOnAnEightMebibyteStack) {
    std::size_t stack_size = 0;
    const AppContext context = build_context_on_large_stack([&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
        return build_app_context(AssetTable{});
    });
    EXPECT_GE(stack_size, 8u * 1024 * 1024);
    ASSERT_EQ(context.windows.size(), 1u);
    EXPECT_EQ(context.windows[0].label, "main");
}

// Touches about `depth` × 64 KiB of stack, more than a 1 MiB default thread stack holds.
int use_stack(int depth) {
    volatile char frame[64 * 1024];
    frame[0] = static_cast<char>(depth);
    frame[sizeof frame - 1] = frame[0];
    return depth == 0 ? frame[0] : use_stack(depth - 1) + frame[sizeof frame - 1];
}

// A smaller stack limit (ulimit -s 1024) makes new threads' default stack that small;
// the context thread keeps its own 8 MiB. The death test's child is a fresh process
// that inherits the limit, so its threads start with the small default.
TEST(ContextThreadDeathTest, BuildsOnItsOwnStackUnderASmallStackLimit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &small), 0);
    EXPECT_EXIT(
        {
            build_context_on_large_stack([] {
                [[maybe_unused]] const int touched = use_stack(64);
                return build_app_context(AssetTable{});
            });
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    setrlimit(RLIMIT_STACK, &saved);
}

TEST(ContextThreadDeathTest, AFailedBuildEndsTheProcessWithCode101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(build_context_on_large_stack(
                    []() -> AppContext { throw std::runtime_error("broken configuration"); }),
                testing::ExitedWithCode(101), "building the generated application context failed");
}

} // namespace
} // namespace capsulon::linux_host
