/*
 * Provides the real clock on top of std::chrono::steady_clock, through one shared object that is
 * created on first use.
 */
#include "platform/clock.h"

#include <thread>

namespace capsulon {
namespace {
struct SteadyClock final : Clock {
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }
};
} // namespace

Clock& system_clock() {
    static SteadyClock clock;
    return clock;
}

} // namespace capsulon
