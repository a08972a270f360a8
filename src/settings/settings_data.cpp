/*
 * Supplies the texts that a fresh SettingsData record starts with for three fields.
 */
#include "settings/settings_data.h"

namespace capsulon {

std::string default_lyric_mode() {
    return "lyric";
}

std::string default_indicator_color() {
    return "#2edb67";
}

std::string default_agent_window_size() {
    return "medium";
}

} // namespace capsulon
