/*
 * Acts on the page's window commands by updating shared state, reading the window's bounds, and
 * then moving the window or handing the animator a plan from window_geometry. Flags are stored
 * before the bounds are read, so they change even when the window can't report any. Both panels go
 * through set_panel_expanded, and positions and sizes are logical pixels. The menu works
 * differently: its callback acts once a choice is made, and settings open by way of a short-lived
 * thread.
 */
#include "window/window_commands.h"

#include "app/events.h"
#include "app/thread_name.h"
#include "window/window_geometry.h"

#include <system_error>
#include <thread>

namespace capsulon {
namespace {

double read_scale(const WindowHandle& window) {
    // A window that can't tell its scale is treated as unscaled.
    return window.scale_factor().value_or(1.0);
}

double work_area_bottom(const AppState& state) {
    return state.work_area_top + state.work_area_height;
}

void set_panel_expanded(WindowHandle& window, const AppState& state, WindowAnimator& animator,
                        bool expanded, LogicalSize asked) {
    const double scale = read_scale(window);
    const LogicalSize work_area{state.work_area_width, state.work_area_height};
    // Bounds the agent panel's fixed sizes too, which may exceed a small work area.
    const LogicalSize panel = bound_page_window_size(asked, work_area);
    const std::optional<LogicalRect> current = window.bounds();
    // With no rectangle to animate from, only the size is set and the position is left alone.
    if (!current) {
        const LogicalSize size = expanded ? panel : normal_window_size;
        window.set_size(size.width, size.height);
        return;
    }
    animator.run(expanded ? panel_open_animation(*current, panel, state.screen_width,
                                                 work_area_bottom(state), scale)
                          : panel_close_animation(*current, state.screen_width, scale));
}

} // namespace

void drag_move(WindowHandle& window, std::int32_t dx, std::int32_t dy) {
    const std::optional<LogicalRect> current = window.bounds();
    if (!current) {
        return;
    }
    window.set_position(current->x + dx, current->y + dy);
}

void end_drag(WindowHandle& window, AppState& state, WindowAnimator& animator) {
    // Cleared first, so a drag ends even if the window has no bounds to settle.
    state.dragging->store(false);
    const std::optional<LogicalRect> current = window.bounds();
    if (!current) {
        return;
    }
    if (state.agent_expanded->load() || state.music_expanded->load()) {
        // A window with an open panel stays where it was dragged, as far as it fits.
        const double y = top_within_work_area(current->y, current->height, work_area_bottom(state));
        // With the work area ending at 1040, a 550 high panel dropped at 600 slides to 490; at 300
        // it fits and no animation starts.
        if (y != current->y) {
            animator.run(panel_settle_animation(*current, y));
        }
        return;
    }
    animator.run(drag_settle_animation(*current, state.home_x));
}

void dismiss_capsulon(AppState& state, EventSink& events) {
    // The flags are cleared before the events go out, so a listener that reads them finds the
    // folded state.
    state.interacting->store(false);
    state.hover_locked->store(false);
    state.capsule_expanded->store(false);
    emit_bool_event(events, event_name::set_expand, false);
    emit_null_event(events, event_name::reset_view);
}

std::vector<std::string> get_pending_urls(const AppState& state) {
    return state.pending_urls->get();
}

void set_current_view(AppState& state, const std::string& view) {
    state.current_view->set(normalize_view(view));
}

void set_minimized(WindowHandle& window, AppState& state, WindowAnimator& animator,
                   bool minimized) {
    state.capsule_minimized->store(minimized);
    const double scale = read_scale(window);
    const std::optional<LogicalRect> current = window.bounds();
    if (!current) {
        return;
    }
    animator.run(minimize_animation(minimized, *current, state.screen_width, scale));
}

void set_agent_expanded(WindowHandle& window, AppState& state, WindowAnimator& animator,
                        bool expanded) {
    state.agent_expanded->store(expanded);
    const LogicalSize panel = agent_panel_size(state.agent_window_size->get());
    set_panel_expanded(window, state, animator, expanded, panel);
}

void set_music_expanded(WindowHandle& window, AppState& state, WindowAnimator& animator,
                        bool expanded, double width, double height) {
    state.music_expanded->store(expanded);
    set_panel_expanded(window, state, animator, expanded, LogicalSize{width, height});
}

void sync_window_height(WindowHandle& window, const AppState& state, const WindowAnimator& animator,
                        double height) {
    // A nonzero number stands for a height tween still running; a size set now would fight with
    // it.
    if (state.height_animation_generation->load() != 0 || animator.resizing()) {
        return;
    }
    const std::optional<LogicalRect> current = window.bounds();
    if (!current) {
        return;
    }
    const double synced = clamp_synced_height(height, state.work_area_height);
    // A panel dragged low moves up as it grows rather than reach past the work area.
    const double y = top_within_work_area(current->y, synced, work_area_bottom(state));
    // Example: with the work area ending at 1040, top 600 and new height 500, the top moves to
    // 540, so position and size go in one call.
    if (y == current->y) {
        window.set_size(current->width, synced);
    } else {
        window.set_bounds({current->x, y, current->width, synced});
    }
}

void show_context_menu(AppHandle& app, ContextMenu& menu, Clock& clock) {
    menu.popup_at_pointer({{context_menu_minimize_id, "收起"}, {context_menu_settings_id, "设置"}},
                          [&app, &clock](std::optional<int> choice) {
                              // An empty choice equals neither id, so nothing happens.
                              if (choice == context_menu_minimize_id) {
                                  emit_text_event(app.events(), event_name::context_menu_action,
                                                  "minimize");
                              } else if (choice == context_menu_settings_id) {
                                  // Copied into the thread below, because that thread outlives
                                  // this callback's locals.
                                  const auto open_settings = [&app] {
                                      app.run_on_ui([&app] { app.open_settings(); });
                                  };
                                  // Sleeping on a separate thread leaves the callback's own thread
                                  // free. If no thread can be started, settings still open, just
                                  // without the delay.
                                  try {
                                      start_named_thread("settings-open", [&clock, open_settings] {
                                          clock.sleep_for(settings_open_delay);
                                          open_settings();
                                      }).detach();
                                  } catch (const std::system_error&) {
                                      open_settings();
                                  }
                              }
                          });
}

} // namespace capsulon
