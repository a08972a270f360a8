/*
 * Collects the commands a page may call and looks them up by exact name. make_command_table passes
 * one table through the subsystems' registration functions in turn, and entries join it through
 * add, which keeps names unique by asking find first. A subsystem whose services are not supplied
 * is skipped, so its commands are unknown to find.
 */
#include "app/command_table.h"

#include "app/core_commands.h"
#include "ai/ai_commands.h"
#include "links/link_commands.h"
#include "media/media_commands.h"
#include "media/plugin_repair.h"
#include "settings/settings_commands.h"
#include "status/weather_commands.h"
#include "window/window_command_entries.h"

#include <stdexcept>

namespace capsulon {

void CommandTable::add(CommandEntry entry) {
    // An empty body is caught at registration, because calling an empty std::function would throw
    // only once a page used the command.
    if (!entry.body) {
        throw std::logic_error("command `" + entry.name + "` has no body");
    }
    if (find(entry.name) != nullptr) {
        throw std::logic_error("command `" + entry.name + "` is registered twice");
    }
    // Growing the vector can move the entries, so a pointer obtained from find holds only until
    // the next add.
    entries_.push_back(std::move(entry));
}

const CommandEntry* CommandTable::find(std::string_view name) const {
    for (const auto& entry : entries_) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

CommandTable make_command_table(const CommandServices& services) {
    CommandTable table;
    // One line per subsystem, each declared in the subsystem's own header.
    add_core_commands(table, services);
    add_settings_commands(table, services);
    add_ai_commands(table, {services.settings_store});
    add_weather_commands(table,
                         {services.status_endpoints, services.locator, services.settings_store});
    // Both halves are required: the opener is tested as a std::function that may be empty, the
    // launcher as a pointer.
    if (services.default_opener && services.launcher != nullptr) {
        add_link_commands(table, {services.default_opener, services.launcher});
    }
    if (services.media.sessions != nullptr && services.media.key_sender != nullptr &&
        services.media.volume != nullptr) {
        add_media_commands(table, services.media);
    }
    // An empty path counts as no home folder given.
    if (!services.home_folder.empty()) {
        add_plugin_repair_commands(table, {services.home_folder});
    }
    const auto& window = services.window;
    // The window commands need the capsule's animator and menu; a table made
    // without them (a test of other commands) leaves them out.
    if (window.animator != nullptr && window.context_menu != nullptr && window.events != nullptr &&
        window.clock != nullptr) {
        add_window_commands(table, window);
    }
    return table;
}

} // namespace capsulon
