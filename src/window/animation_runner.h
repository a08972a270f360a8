#pragma once
// Stepping an animation on a thread, and an animator built on that.
#include "platform/clock.h"
#include "platform/window_animator.h"
#include "platform/window_handle.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace capsulon {

// Places one frame; returns false when the animation has been superseded.
using FrameApplier = std::function<bool(const Tween&, const LogicalRect&)>;

// Runs `animation` on the calling thread: each tween timed from its own start on
// `clock`, the first frame at once, then one every 10 ms up to the frame at or
// past its duration (a late step jumps ahead, it does not slow the tween). Stops
// when `apply` reports the animation superseded; however it ends, its
// generations are released.
//
// A numbered tween whose generation has been overtaken does not stop by itself:
// the newer generation is raised before its animation reaches the animator, and
// a tween carrying an interrupted move (take_over()) that stopped in between
// would leave the window wherever it stood, with nothing left to finish the move.
// The newer animation supersedes it as soon as it arrives.
void run_animation(const Animation& animation, Clock& clock, const FrameApplier& apply);

// A WindowAnimator that steps each animation on a thread of its own; one whose tweens all last
// no time is placed on the calling thread before run() returns. Frames are
// applied under one lock that also decides which animation is current, so a
// superseded animation never places the window again. The destructor supersedes
// whatever runs and joins the threads (they notice at their next step).
class ThreadAnimator final : public WindowAnimator {
  public:
    ThreadAnimator(std::shared_ptr<WindowHandle> window, Clock& clock);
    ~ThreadAnimator() override;
    ThreadAnimator(const ThreadAnimator&) = delete;
    ThreadAnimator& operator=(const ThreadAnimator&) = delete;

    void run(Animation animation) override;
    bool resizing() const override;
    // True while an animation has frames left to place.
    bool busy() const;

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    bool apply_if_current(std::uint64_t number, const Tween& tween, const LogicalRect& frame);
    // The end of every tween of animation `number`, if it is still current.
    void place_at_once(std::uint64_t number);
    void finish(std::uint64_t number);
    void join_finished_workers();

    std::shared_ptr<WindowHandle> window_;
    Clock& clock_;

    mutable std::mutex mutex_; // guards the four fields below and every frame placed
    std::uint64_t current_ = 0;
    Animation running_;
    bool has_running_ = false;
    TweenKind running_kind_ = TweenKind::bounds; // of the tween placing frames, or next to

    std::mutex workers_mutex_;
    std::vector<Worker> workers_;
};

} // namespace capsulon
