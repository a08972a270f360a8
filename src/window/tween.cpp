/*
 * Computes where a window stands at a given moment of a tween and where an animation ends up.
 * Elapsed time becomes progress, progress an eased factor, and the factor a frame, of which
 * apply_tween_frame uses just the fields its kind needs. take_over builds on animation_target to
 * carry an interrupted move into a newer height change, and the release functions reset generation
 * counters that still hold their tween's number.
 */
#include "window/tween.h"

#include <algorithm>

namespace capsulon {
namespace {

double lerp(double start, double end, double k) {
    return start + (end - start) * k;
}

bool moves_or_resizes(const Tween& tween) {
    return tween.kind != TweenKind::height;
}

} // namespace

double ease_out_cubic(double progress) {
    const double q = std::clamp(progress, 0.0, 1.0);
    const double rest = 1.0 - q;
    // Fast at first, slow at the end: progress 0.5 gives 1 − 0.125 = 0.875.
    return 1.0 - rest * rest * rest;
}

double tween_progress(const Tween& tween, Clock::Duration elapsed) {
    // Also keeps the division below from meeting a zero duration.
    if (tween.duration <= Clock::Duration::zero()) {
        return 1.0;
    }
    const double ratio = std::chrono::duration<double>(elapsed).count() /
                         std::chrono::duration<double>(tween.duration).count();
    return std::min(ratio, 1.0);
}

bool tween_done(const Tween& tween, Clock::Duration elapsed) {
    return tween_progress(tween, elapsed) >= 1.0;
}

LogicalRect tween_frame(const Tween& tween, Clock::Duration elapsed) {
    const double progress = tween_progress(tween, elapsed);
    if (progress >= 1.0) {
        // Exactly the target, free of rounding in the interpolation.
        return tween.to;
    }
    const double k = ease_out_cubic(progress);
    return {lerp(tween.from.x, tween.to.x, k), lerp(tween.from.y, tween.to.y, k),
            lerp(tween.from.width, tween.to.width, k), lerp(tween.from.height, tween.to.height, k)};
}

void apply_tween_frame(WindowHandle& window, const Tween& tween, const LogicalRect& frame) {
    switch (tween.kind) {
    case TweenKind::bounds:
        window.set_bounds(frame);
        break;
    case TweenKind::height:
        // Width comes from the target, not the frame, so it holds even if `from` had another
        // width.
        window.set_size(tween.to.width, frame.height);
        break;
    case TweenKind::position:
        window.set_position(frame.x, frame.y);
        break;
    }
}

void release_generation(const Tween& tween) {
    if (!tween.generation_counter) {
        return;
    }
    // A failed exchange overwrites `expected`, hence the local copy. If a newer tween has put its
    // own number in the counter, that number stays.
    std::uint64_t expected = tween.generation;
    tween.generation_counter->compare_exchange_strong(expected, 0);
}

void release_generations(const Animation& animation) {
    for (const Tween& tween : animation.tweens) {
        release_generation(tween);
    }
}

LogicalRect animation_target(const Animation& animation, const LogicalRect& start) {
    LogicalRect target = start;
    for (const Tween& tween : animation.tweens) {
        switch (tween.kind) {
        case TweenKind::bounds:
            target = tween.to;
            break;
        case TweenKind::height:
            target.width = tween.to.width;
            target.height = tween.to.height;
            break;
        case TweenKind::position:
            target.x = tween.to.x;
            target.y = tween.to.y;
            break;
        }
    }
    return target;
}

// Example: a bounds tween heading for x 100, width 520 is interrupted by a height tween to 60; the
// result goes from `current` to x 100, width 520, height 60.
Animation take_over(const Animation& running, const LogicalRect& current, Animation newer) {
    const bool newer_is_height_only =
        newer.tweens.size() == 1 && newer.tweens.front().kind == TweenKind::height;
    const bool running_moves =
        std::any_of(running.tweens.begin(), running.tweens.end(),
                    [](const Tween& tween) { return moves_or_resizes(tween); });
    if (!newer_is_height_only || !running_moves) {
        return newer;
    }
    Tween merged = newer.tweens.front();
    // Starting from `current` fills in whatever the running tweens leave alone, such as the width
    // under a position tween.
    LogicalRect target = animation_target(running, current);
    target.height = merged.to.height;
    merged.kind = TweenKind::bounds;
    // A tween made by height_tween has x and y 0 at both ends, so both rectangles are replaced.
    merged.from = current;
    merged.to = target;
    return Animation{{merged}};
}

Tween bounds_tween(const LogicalRect& from, const LogicalRect& to, Clock::Duration duration,
                   double scale) {
    return Tween{TweenKind::bounds, from, to, duration, scale, nullptr, 0};
}

Tween height_tween(double from_height, double to_height, double width, Clock::Duration duration,
                   double scale) {
    return Tween{TweenKind::height,
                 {0, 0, width, from_height},
                 {0, 0, width, to_height},
                 duration,
                 scale,
                 nullptr,
                 0};
}

Tween position_tween(double x0, double y0, double x1, double y1, Clock::Duration duration) {
    // The zero sizes have no effect: apply_tween_frame and animation_target read only x and y for
    // this kind.
    return Tween{TweenKind::position, {x0, y0, 0, 0}, {x1, y1, 0, 0}, duration, 1.0, nullptr, 0};
}

} // namespace capsulon
