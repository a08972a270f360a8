#pragma once
#include "app/cells.h"
#include "platform/hotkeys.h"

#include <functional>
#include <string>
#include <vector>

namespace capsulon {

// Opens an address with the default handler; failures are the opener's to report.
using DefaultOpener = std::function<void(const std::string& address)>;

// The open-link hot key: each press opens the first pending address with the
// default handler (never a link handler); releases do nothing. The list stays.
HotkeyHandler open_link_shortcut_handler(Cell<std::vector<std::string>> pending_urls,
                                         DefaultOpener opener);

} // namespace capsulon
