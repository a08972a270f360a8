#include "platform/linux/context_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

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

TEST(ContextThreadDeathTest, AFailedBuildEndsTheProcessWithCode101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(build_context_on_large_stack(
                    []() -> AppContext { throw std::runtime_error("broken configuration"); }),
                testing::ExitedWithCode(101), "building the generated application context failed");
}

} // namespace
} // namespace capsulon::linux_host
