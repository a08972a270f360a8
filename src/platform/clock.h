#pragma once
#include <chrono>

namespace capsulon {

// The one clock that workers, notices and animations sleep on, so tests can
// run them in virtual time.
struct Clock {
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual void sleep_for(Duration duration) = 0;
};

// The real monotonic clock.
Clock& system_clock();

} // namespace capsulon
