/*
 * Virtual time that threads wait on through one condition variable. sleep_for files a ticket with
 * its wake-up point and blocks until that ticket is gone; advancing or releasing moves the time
 * and removes tickets, which is what lets a sleeper go. A test calls wait_for_sleepers before it
 * advances, because a sleep that starts after the advance counts from the new time.
 */
#include "fakes/fake_clock.h"

#include <algorithm>

namespace capsulon {

FakeClock::FakeClock() : now_(TimePoint{} + std::chrono::hours(1)) {}

Clock::TimePoint FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void FakeClock::sleep_for(Duration duration) {
    std::unique_lock lock(mutex_);
    sleeps_.push_back(duration);
    if (duration <= Duration::zero()) {
        return;
    }
    if (released_) {
        // Once released, sleeps add up instead of overlapping: two threads sleeping 1 s each move
        // the time by 2 s.
        now_ += duration;
        return;
    }
    const std::uint64_t ticket = next_ticket_++;
    sleepers_.emplace(ticket, now_ + duration);
    // Tells wait_for_sleepers, which waits on the same condition variable, that the count has
    // grown.
    changed_.notify_all();
    // advance() removes the ticket once the sleeper is due.
    changed_.wait(lock, [&] { return !sleepers_.contains(ticket); });
}

void FakeClock::advance(Duration duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
    wake_due_locked();
}

bool FakeClock::advance_to_next_wake() {
    std::lock_guard lock(mutex_);
    if (sleepers_.empty()) {
        return false;
    }
    const auto earliest = std::min_element(
        sleepers_.begin(), sleepers_.end(),
        [](const auto& left, const auto& right) { return left.second < right.second; });
    now_ = std::max(now_, earliest->second);
    wake_due_locked();
    return true;
}

bool FakeClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds real_timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, real_timeout, [&] { return sleepers_.size() >= count; });
}

std::size_t FakeClock::sleeper_count() const {
    std::lock_guard lock(mutex_);
    return sleepers_.size();
}

std::vector<Clock::Duration> FakeClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

void FakeClock::release_sleepers() {
    std::lock_guard lock(mutex_);
    released_ = true;
    // The time ends at the latest wake-up point: sleepers due at 2 s and 5 s leave the clock at 5
    // s.
    for (const auto& [ticket, wake_at] : sleepers_) {
        now_ = std::max(now_, wake_at);
    }
    sleepers_.clear();
    changed_.notify_all();
}

void FakeClock::wake_due_locked() {
    std::erase_if(sleepers_, [&](const auto& entry) { return entry.second <= now_; });
    changed_.notify_all();
}

} // namespace capsulon
