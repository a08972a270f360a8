#pragma once
// The hover controller: polls the pointer every 16 ms, lets clicks through the
// window's transparent parts, and folds and unfolds the capsule.
#include "app/app_state.h"
#include "app/cells.h"
#include "platform/clock.h"
#include "platform/event_sink.h"
#include "platform/input_shape.h"
#include "platform/pointer_source.h"
#include "platform/window_animator.h"
#include "window/hover_decision.h"

#include <chrono>
#include <stop_token>

namespace capsulon {

inline constexpr Clock::Duration hover_poll_interval = std::chrono::milliseconds(16);

struct HoverDeps {
    AppState& state;
    Flag media_present;
    HoverConfig config;
    PointerSource& pointer;
    InputShape& input;
    WindowAnimator& animator;
    EventSink& events;
    // Cuts the window to the capsule where transparency cannot show; may be null.
    WindowShape* shape;
};

// What the controller remembers between polls. The window starts click-through
// (setup makes it so), hence not catching.
struct HoverLoopState {
    bool catching = false;
    std::optional<VisibleArea> shown_area;
};

HoverFlags read_hover_flags(const AppState& state, const Flag& media_present);

// One poll: read, decide, apply. An unfold sets `capsule_expanded`, gives the
// window the unfolded height at once (a tween numbered in
// `height_animation_generation` that lasts no time) and then sends "set-expand"
// true; a fold clears the flag before "set-expand" false and leaves the window's
// height to the page, which asks for the folded height once its capsule is folded.
void hover_tick(const HoverDeps& deps, HoverLoopState& loop);

// Polls at once, then every 16 ms until `stop` is requested.
void run_hover_controller(const HoverDeps& deps, Clock& clock, std::stop_token stop);

} // namespace capsulon
