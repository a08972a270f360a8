#pragma once
#include <optional>
#include <string>

namespace capsulon::linux_host {

// Opens `uri` with the desktop's default handler; the error text when none could.
std::optional<std::string> open_with_default_handler(const std::string& uri);

// The same, with a failure written to standard error as an "[open_url]" line.
void open_with_default_handler_logged(const std::string& uri);

// Injected into every page: a primary click on a link that opens elsewhere
// (target "_blank", or Ctrl/Shift held) goes to the system opener instead.
const char* opener_click_script();

} // namespace capsulon::linux_host
