#pragma once
// A clock whose time moves only when a test says so. Threads that sleep on it
// block (really) until the test advances virtual time past their wake-up point,
// so multi-threaded tests proceed step by step instead of by timing:
//
//   std::thread worker([&] { show_notice(..., "text"); });
//   ASSERT_TRUE(clock.wait_for_sleepers(1)); // the worker is inside its 3.5 s sleep
//   ... check what it did before sleeping ...
//   clock.advance(std::chrono::milliseconds(3500));
//   worker.join();
#include "platform/clock.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace capsulon {

class FakeClock final : public Clock {
  public:
    FakeClock();

    TimePoint now() const override;
    // Blocks until virtual time reaches now() + duration; returns at once for a
    // duration of zero or less, and always once release_sleepers() was called.
    void sleep_for(Duration duration) override;

    // Moves virtual time forward and wakes every sleeper that is due. The woken
    // ones stop counting as sleepers before this returns.
    void advance(Duration duration);
    // Moves virtual time to the earliest wake-up point of a current sleeper;
    // false (time unchanged) when nobody sleeps.
    bool advance_to_next_wake();

    // Blocks the test until at least `count` threads sleep on this clock.
    // Gives up after `real_timeout` of wall time and returns false, so a broken
    // test fails instead of hanging.
    bool wait_for_sleepers(std::size_t count,
                           std::chrono::milliseconds real_timeout = std::chrono::seconds(30));
    std::size_t sleeper_count() const;

    // Every sleep asked for so far, in order.
    std::vector<Duration> sleeps() const;

    // From now on every sleep returns at once (virtual time jumps to its end), so
    // threads still running can wind down at the end of a test.
    void release_sleepers();

  private:
    void wake_due_locked();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    TimePoint now_;
    std::uint64_t next_ticket_ = 0;
    std::map<std::uint64_t, TimePoint> sleepers_; // ticket → wake-up point
    std::vector<Duration> sleeps_;
    bool released_ = false;
};

} // namespace capsulon
