#pragma once
// The short command bodies of the application core.
#include "app/command_table.h"

namespace capsulon {

struct AppState;
struct KeySender;

// The page starts dragging the capsule; end_drag clears the flag.
void start_drag(AppState& state);
// The page reports that the user is working in it. Going inactive does not
// unlock hovering: only a dismissal or the end of a notice does.
void set_interacting(AppState& state, bool active);
// The running answer stops when it next checks the flag.
void ai_stop_generation(AppState& state);
// One press and release of the volume key; the desktop applies its own step.
void media_volume_up(KeySender& keys);
void media_volume_down(KeySender& keys);

// start_drag, set_interacting, ai_stop_generation, media_volume_up, media_volume_down.
void add_core_commands(CommandTable& table, const CommandServices& services);

} // namespace capsulon
