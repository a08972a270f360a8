#pragma once
// The capsule window's entries in the command table.
#include "app/command_table.h"
#include "window/window_command_services.h"

namespace capsulon {

// drag_move, end_drag, dismiss_capsulon, get_pending_urls, set_current_view,
// set_minimized, set_agent_expanded, set_music_expanded, sync_window_height,
// show_context_menu. Throws std::logic_error when a service is missing.
void add_window_commands(CommandTable& table, const WindowCommandServices& services);

} // namespace capsulon
