#pragma once
// The capsule page's window commands. They run on the UI thread, never fail and
// never wait for the animations they start. start_drag and set_interacting live
// with the core commands.
#include "app/app_state.h"
#include "platform/app_handle.h"
#include "platform/clock.h"
#include "platform/context_menu.h"
#include "platform/event_sink.h"
#include "platform/window_animator.h"
#include "platform/window_handle.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace capsulon {

// Moves the window by (dx, dy) logical pixels at once.
void drag_move(WindowHandle& window, std::int32_t dx, std::int32_t dy);

// Clears `dragging`; unless a panel is open, slides the window back to (home_x, 0). An open
// panel stays where it was dropped, slid up or down only as far as keeps it in the work area.
void end_drag(WindowHandle& window, AppState& state, WindowAnimator& animator);

// Clears `interacting`, `hover_locked` and `capsule_expanded`, then sends
// "set-expand" false and "reset-view".
void dismiss_capsulon(AppState& state, EventSink& events);

// A copy of the addresses found in the last copied text; the list stays.
std::vector<std::string> get_pending_urls(const AppState& state);

void set_current_view(AppState& state, const std::string& view);

void set_minimized(WindowHandle& window, AppState& state, WindowAnimator& animator, bool minimized);

// Opens or closes the AI panel, sized by `agent_window_size`.
void set_agent_expanded(WindowHandle& window, AppState& state, WindowAnimator& animator,
                        bool expanded);

// Opens or closes the music panel at the size the page sends, bounded to the
// work area (bound_page_window_size).
void set_music_expanded(WindowHandle& window, AppState& state, WindowAnimator& animator,
                        bool expanded, double width, double height);

// The page's capsule changed height: the window follows at once (clamped to 60 … 650 and to the
// work area's height, and moved up if its bottom would pass the work area's), unless a hover
// height tween runs or `animator` is resizing the window (the page's own hold-off is timed and
// can run out first on a busy machine; the size placed then would be off the animation's centre).
void sync_window_height(WindowHandle& window, const AppState& state, const WindowAnimator& animator,
                        double height);

inline constexpr int context_menu_minimize_id = 1;
inline constexpr int context_menu_settings_id = 2;
inline constexpr Clock::Duration settings_open_delay = std::chrono::milliseconds(50);

// Shows the menu and returns without waiting for it. Once it closes, "收起"
// sends "context-menu-action" "minimize"; "设置" opens the settings window 50 ms
// later (on a thread of its own). While a menu is open, another call shows
// nothing. `app` and `clock` must outlive the menu and that thread: they are
// the program's own.
void show_context_menu(AppHandle& app, ContextMenu& menu, Clock& clock);

} // namespace capsulon
