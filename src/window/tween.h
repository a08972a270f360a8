#pragma once
// The pure side of window animations: easing, frames, generations and what an
// animation that interrupts another one must still finish.
#include "platform/clock.h"
#include "platform/window_animator.h"
#include "platform/window_handle.h"

#include <chrono>

namespace capsulon {

inline constexpr Clock::Duration tween_step_interval = std::chrono::milliseconds(10);

// k = 1 − (1 − q)³ with q = progress clamped to 0 … 1.
double ease_out_cubic(double progress);

// Elapsed time over the duration, at most 1; a zero duration is done at once.
double tween_progress(const Tween& tween, Clock::Duration elapsed);
bool tween_done(const Tween& tween, Clock::Duration elapsed);

// The frame at `elapsed` since the tween's start: every field eased from `from`
// to `to`; exactly `to` once the duration has passed.
LogicalRect tween_frame(const Tween& tween, Clock::Duration elapsed);

// Places the window at a frame: bounds → position and size, height → size with
// the width held, position → position only.
void apply_tween_frame(WindowHandle& window, const Tween& tween, const LogicalRect& frame);

// Sets the counter back to 0 if it still holds this tween's number.
void release_generation(const Tween& tween);
void release_generations(const Animation& animation);

// Where the animation leaves the window: its last bounds, height and position
// tweens, applied over `start` in order.
LogicalRect animation_target(const Animation& animation, const LogicalRect& start);

// What runs when `newer` supersedes `running` while the window stands at
// `current`. A newer animation that only changes the height (a hover fold or
// unfold) would otherwise strand an interrupted move or resize half way, so it
// becomes one bounds tween to the running animation's position and width with
// the newer height, keeping its duration and generation. Anything else runs
// as it is.
Animation take_over(const Animation& running, const LogicalRect& current, Animation newer);

// Constructors for the three kinds.
Tween bounds_tween(const LogicalRect& from, const LogicalRect& to, Clock::Duration duration,
                   double scale);
Tween height_tween(double from_height, double to_height, double width, Clock::Duration duration,
                   double scale);
Tween position_tween(double x0, double y0, double x1, double y1, Clock::Duration duration);

} // namespace capsulon
