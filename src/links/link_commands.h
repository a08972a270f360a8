#pragma once
// The commands of links and clipboard: open_url, open_url_with_whitelist,
// open_link_with_handler and test_link_handler.
#include "app/command_table.h"
#include "links/open_link_shortcut.h"
#include "platform/process_launcher.h"

namespace capsulon {

// Must outlive the table.
struct LinkCommandServices {
    DefaultOpener default_opener;
    ProcessLauncher* launcher = nullptr;
};

// Throws std::logic_error when a service is missing.
void add_link_commands(CommandTable& table, const LinkCommandServices& services);

} // namespace capsulon
