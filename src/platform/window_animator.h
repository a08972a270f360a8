#pragma once
// Animated changes of a window's place and size, and who carries them out.
#include "app/cells.h"
#include "platform/clock.h"
#include "platform/window_handle.h"

#include <cstdint>
#include <vector>

namespace capsulon {

enum class TweenKind {
    bounds,   // position and size
    height,   // size only: the width held at `to.width`, the position untouched
    position, // position only: the sizes of `from` and `to` are not used
};

// One eased change from `from` to `to`, in logical pixels.
struct Tween {
    TweenKind kind = TweenKind::bounds;
    LogicalRect from;
    LogicalRect to;
    Clock::Duration duration{};
    // The window's scale factor when the tween was planned; for device-pixel rounding.
    double scale = 1.0;
    // Hover height tweens only: the counter that numbers them and this tween's
    // number. While it holds the number, the page's height sync stays out; when
    // the tween ends or is superseded, it hands the counter back to 0 if it still
    // holds its own.
    Counter generation_counter;
    std::uint64_t generation = 0;
};

// Tweens run one after another, each timed from its own start.
struct Animation {
    std::vector<Tween> tweens;
};

// Carries out animations on one window, a frame every 10 ms, each frame computed
// by tween_frame() and applied by apply_tween_frame() (window/tween.h).
//
// Rules every implementation keeps:
// - one animation per window at a time: run() supersedes the one still going,
//   which applies no further frame; take_over() (window/tween.h) gives the
//   animation that actually runs, so a height-only tween that interrupts a move
//   still finishes the move's position and width;
// - only run() supersedes: a tween whose generation has been overtaken goes on
//   until the newer animation arrives, for that may have to finish its move;
// - a superseded or finished tween releases its generation (release_generation());
// - run() returns at once; nobody waits for an animation.
struct WindowAnimator {
    virtual ~WindowAnimator() = default;
    virtual void run(Animation animation) = 0;
    // True from run() until the last frame of an animation whose current tween
    // sets the window's size (bounds or height): another size placed meanwhile
    // would be undone by the next frame, and its width would be an older frame's.
    virtual bool resizing() const = 0;
};

} // namespace capsulon
