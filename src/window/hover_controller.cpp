/*
 * Runs the polling loop that ties the pointer to the capsule. A tick gathers the pointer, flags
 * and window frame, updates the window's cut, asks decide_hover() what should change, and carries
 * that out through the input, animator and event interfaces. The loop state carries over whether
 * the window takes the mouse and which area was last sent, so that unchanged values are not
 * applied again.
 */
#include "window/hover_controller.h"

#include "app/events.h"
#include "window/tween.h"

namespace capsulon {
namespace {

// The window takes the unfolded height in one step, before the page hears of the unfold: the
// page's capsule then grows inside a window that already holds it. Folding leaves the window
// to the page's height sync, which shrinks it once the capsule has shrunk.
void grow_window_first(const HoverDeps& deps, const HeightRequest& request) {
    const Counter& counter = deps.state.height_animation_generation;
    Tween tween = height_tween(request.from_height, request.to_height, hover_window_width,
                               Clock::Duration::zero(), deps.config.scale);
    tween.generation_counter = counter;
    // fetch_add returns the old value, so one is added to match the counter: from 7, both the
    // counter and the tween's generation become 8. Height tweens numbered earlier are thereby
    // overtaken.
    tween.generation = counter->fetch_add(1) + 1;
    deps.animator.run(Animation{{std::move(tween)}});
}

} // namespace

// The values are loaded one by one, not as a single snapshot; a change made in between is picked
// up by the next tick. A null media flag counts as no media.
HoverFlags read_hover_flags(const AppState& state, const Flag& media_present) {
    HoverFlags flags;
    flags.capsule_expanded = state.capsule_expanded->load();
    flags.agent_expanded = state.agent_expanded->load();
    flags.music_expanded = state.music_expanded->load();
    flags.capsule_minimized = state.capsule_minimized->load();
    flags.media_present = media_present && media_present->load();
    flags.hover_locked = state.hover_locked->load();
    flags.dragging = state.dragging->load();
    flags.interacting = state.interacting->load();
    flags.current_view = state.current_view->get();
    flags.lyric_mode = state.lyric_mode->get();
    flags.agent_window_size = state.agent_window_size->get();
    return flags;
}

void hover_tick(const HoverDeps& deps, HoverLoopState& loop) {
    const std::optional<PhysicalPoint> pointer = deps.pointer.pointer_position();
    // Without a pointer position the tick changes nothing, and the loop state stays as it was.
    if (!pointer) {
        return;
    }
    HoverInput input;
    input.pointer = *pointer;
    input.flags = read_hover_flags(deps.state, deps.media_present);
    input.frame = deps.pointer.window_frame();
    input.catching = loop.catching;

    if (deps.shape != nullptr) {
        const VisibleArea area = visible_area(
            capsule_shape(input.flags, input.frame, deps.config.scale), deps.config.scale);
        // The remembered area starts empty, which differs from any area, so the first comparison
        // always sends one.
        if (loop.shown_area != area) {
            deps.shape->set_visible_area(area);
            loop.shown_area = area;
        }
    }
    const HoverDecision decision = decide_hover(deps.config, input);
    if (decision.click_through) {
        deps.input.set_click_through(*decision.click_through);
        // Must follow what the window was last told, because the next decision compares the
        // pointer's side with it.
        loop.catching = !*decision.click_through;
    }
    switch (decision.change) {
    case FoldChange::none:
        return;
    case FoldChange::unfold:
        // Setting the flag also keeps the next tick from asking again, since an unfold is decided
        // only while it is false.
        deps.state.capsule_expanded->store(true);
        if (decision.height) {
            grow_window_first(deps, *decision.height);
        }
        emit_bool_event(deps.events, event_name::set_expand, true);
        break;
    case FoldChange::fold:
        deps.state.capsule_expanded->store(false);
        emit_bool_event(deps.events, event_name::set_expand, false);
        break;
    }
}

void run_hover_controller(const HoverDeps& deps, Clock& clock, std::stop_token stop) {
    HoverLoopState loop;
    while (!stop.stop_requested()) {
        hover_tick(deps, loop);
        // A stop request does not cut this sleep short; it is seen when the loop condition is next
        // tested.
        clock.sleep_for(hover_poll_interval);
    }
}

} // namespace capsulon
