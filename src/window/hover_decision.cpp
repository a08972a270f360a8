/*
 * Works out what one pointer position means, without side effects. The pointer is first held
 * against the capsule's mouse area to settle click-through. Unless a flag forbids it, the pointer
 * is then measured from the monitor's corner against the top strip and the fold line. The gap
 * between the two lines changes nothing, which keeps the capsule from flickering at an edge.
 */
#include "window/hover_decision.h"

namespace capsulon {
namespace {

// A false result blocks unfolding as well as folding.
bool hovering_may_fold(const HoverFlags& flags) {
    return !flags.music_expanded && !flags.agent_expanded && !flags.capsule_minimized &&
           !flags.hover_locked && !flags.dragging && !flags.interacting;
}

double start_height(const HoverInput& input, double scale, double fallback) {
    // The frame is in physical pixels and the tween in logical ones: 126 at scale 1.5 is 84.
    return input.frame ? input.frame->height / scale : fallback;
}

} // namespace

HoverDecision decide_hover(const HoverConfig& config, const HoverInput& input) {
    HoverDecision decision;
    decision.shape = capsule_shape(input.flags, input.frame, config.scale);
    // With no frame, inside stays false, so a window that was catching the mouse is switched to
    // click-through.
    if (input.frame) {
        decision.area = mouse_area(decision.shape, *input.frame, config.scale);
        decision.inside = decision.area->contains(input.pointer);
    }
    if (decision.inside != input.catching) {
        decision.click_through = !decision.inside;
    }

    if (!hovering_may_fold(input.flags)) {
        return decision;
    }
    // The strip and the lines are measured from the capsule's own monitor.
    const HoverThresholds lines = hover_thresholds(config.screen_width, config.scale);
    const std::int64_t x = std::int64_t{input.pointer.x} - config.monitor_origin.x;
    const std::int64_t y = std::int64_t{input.pointer.y} - config.monitor_origin.y;
    const std::int64_t centre = lines.strip_centre;
    // With a centre of 960, a half width of 75 and an unfold line of 12, the strip covers x 886 to
    // 1034 and y 0 to 11.
    const bool in_strip = centre - lines.strip_half_width < x &&
                          x < centre + lines.strip_half_width && 0 <= y && y < lines.unfold_line;
    if (in_strip) {
        if (!input.flags.capsule_expanded) {
            decision.change = FoldChange::unfold;
            decision.height = HeightRequest{start_height(input, config.scale, folded_window_height),
                                            unfolded_window_height};
        }
        return decision;
    }
    // Only depth folds the capsule; leaving the strip sideways does not.
    if (y > lines.fold_line && input.flags.capsule_expanded) {
        decision.change = FoldChange::fold;
        decision.height = HeightRequest{start_height(input, config.scale, unfolded_window_height),
                                        folded_window_height};
    }
    return decision;
}

} // namespace capsulon
