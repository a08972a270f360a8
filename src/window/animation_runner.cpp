/*
 * Plays tweens against a clock and places the window at each step. In the threaded animator a run
 * gets the next number, and the latest number is the current one. A new run absorbs what it
 * interrupts, and the older thread stops when its next frame is refused for its number. Threads
 * that have ended are joined by a later run or by the destructor. One mutex guards the animation
 * state and another the thread list, and neither is taken while the other is held.
 */
#include "window/animation_runner.h"

#include "app/thread_name.h"
#include "window/tween.h"

#include <algorithm>
#include <system_error>

namespace capsulon {

void run_animation(const Animation& animation, Clock& clock, const FrameApplier& apply) {
    for (const Tween& tween : animation.tweens) {
        const Clock::TimePoint start = clock.now();
        bool stopped = false;
        for (;;) {
            const Clock::Duration elapsed = clock.now() - start;
            if (!apply(tween, tween_frame(tween, elapsed))) {
                stopped = true;
                break;
            }
            // Tested after placing, with the same elapsed time, so the final frame is shown before
            // the tween ends. A tween of zero length therefore still places one frame.
            if (tween_done(tween, elapsed)) {
                break;
            }
            clock.sleep_for(tween_step_interval);
        }
        // Being superseded also drops the tweens that would have followed this one.
        if (stopped) {
            break;
        }
    }
    release_generations(animation);
}

ThreadAnimator::ThreadAnimator(std::shared_ptr<WindowHandle> window, Clock& clock)
    : window_(std::move(window)), clock_(clock) {}

ThreadAnimator::~ThreadAnimator() {
    {
        std::lock_guard lock(mutex_);
        ++current_;
        if (has_running_) {
            release_generations(running_);
        }
        has_running_ = false;
    }
    // The state mutex is released by now. The workers need it for their last frame check and in
    // finish(), so joining while holding it would deadlock.
    std::lock_guard lock(workers_mutex_);
    for (Worker& worker : workers_) {
        worker.thread.join();
    }
}

void ThreadAnimator::run(Animation animation) {
    // Read before locking: a window handle may ask the UI thread, which may be
    // the one waiting for this lock.
    const std::optional<LogicalRect> bounds = window_->bounds();
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        if (has_running_) {
            // When the bounds could not be read, the interrupted animation's target stands in for
            // the window's place.
            const LogicalRect current = bounds.value_or(animation_target(running_, LogicalRect{}));
            animation = take_over(running_, current, std::move(animation));
            release_generations(running_);
        }
        // Raised under the same lock that replaces the running animation, so no old frame can slip
        // in between the two.
        number = ++current_;
        running_ = animation;
        has_running_ = true;
        // Set before the first frame, so that resizing() already answers for the new animation.
        running_kind_ =
            animation.tweens.empty() ? TweenKind::position : animation.tweens.front().kind;
    }
    join_finished_workers();

    // This also holds for an animation without tweens: place_at_once() then places nothing and
    // clears the running state.
    const bool instant =
        std::all_of(animation.tweens.begin(), animation.tweens.end(),
                    [](const Tween& tween) { return tween.duration <= Clock::Duration::zero(); });
    if (instant) {
        // Nothing to step: placed before run() returns, so what the caller does next (telling
        // the page to grow into the window) comes after the window has its size.
        place_at_once(number);
        return;
    }

    auto done = std::make_shared<std::atomic<bool>>(false);
    // The thread takes this animation by move, so the fallback in the catch block works from the
    // copy kept in running_.
    try {
        std::thread thread =
            start_named_thread("animation", [this, number, done, animation = std::move(animation)] {
                run_animation(animation, clock_,
                              [this, number](const Tween& tween, const LogicalRect& frame) {
                                  return apply_if_current(number, tween, frame);
                              });
                finish(number);
                // Set as the thread's last step, so whoever sees it true waits only for the thread
                // to exit.
                done->store(true);
            });
        std::lock_guard lock(workers_mutex_);
        workers_.push_back(Worker{std::move(thread), std::move(done)});
    } catch (const std::system_error&) {
        // No thread to step it: place the window where the animation would leave it.
        place_at_once(number);
    }
}

void ThreadAnimator::place_at_once(std::uint64_t number) {
    std::lock_guard lock(mutex_);
    // Another run() may have taken over since this number was given out; the window then belongs
    // to the newer animation.
    if (current_ == number) {
        for (const Tween& tween : running_.tweens) {
            apply_tween_frame(*window_, tween, tween.to);
        }
        release_generations(running_);
        has_running_ = false;
        running_ = Animation{};
    }
}

bool ThreadAnimator::resizing() const {
    std::lock_guard lock(mutex_);
    return has_running_ && running_kind_ != TweenKind::position;
}

bool ThreadAnimator::busy() const {
    std::lock_guard lock(mutex_);
    return has_running_;
}

bool ThreadAnimator::apply_if_current(std::uint64_t number, const Tween& tween,
                                      const LogicalRect& frame) {
    std::lock_guard lock(mutex_);
    if (current_ != number) {
        return false;
    }
    // Follows the tween being placed, since one animation may hold tweens of different kinds.
    running_kind_ = tween.kind;
    apply_tween_frame(*window_, tween, frame);
    return true;
}

void ThreadAnimator::finish(std::uint64_t number) {
    std::lock_guard lock(mutex_);
    // After a takeover, running_ describes the newer animation and must be left alone.
    if (current_ == number) {
        has_running_ = false;
        running_ = Animation{};
    }
}

void ThreadAnimator::join_finished_workers() {
    std::lock_guard lock(workers_mutex_);
    std::erase_if(workers_, [](Worker& worker) {
        // A superseded thread that is still sleeping stays in the list for a later call, so run()
        // need not wait for it to notice.
        if (!worker.done->load()) {
            return false;
        }
        worker.thread.join();
        return true;
    });
}

} // namespace capsulon
