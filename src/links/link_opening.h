#pragma once
// Opening a web address on request: with the default handler, or with the
// first link handler whose pattern matches it.
#include "app/cells.h"
#include "links/link_handler.h"
#include "links/open_link_shortcut.h"
#include "platform/process_launcher.h"

#include <optional>
#include <string>

namespace capsulon {

// A valid address goes to the opener; an invalid one only leaves the line
// "[open_url] URL 验证失败: {}" on standard error. Never fails.
void open_url(const DefaultOpener& opener, const std::string& url);

// A valid address goes to the opener; an invalid one is refused with the
// address check's text.
std::optional<std::string> open_url_with_whitelist(const DefaultOpener& opener,
                                                   const std::string& url);

// Checks the address first (only web addresses with a host are ever opened or
// handed to a program: refused with the address check's text). Then, on a copy
// of the list taken under its lock: the first matching handler's program
// receives it (its launch error is the result; the default handler is not
// tried), or, with no match, the default handler opens it.
std::optional<std::string> open_link_with_handler(const Cell<LinkHandlers>& handlers,
                                                  const DefaultOpener& opener,
                                                  ProcessLauncher& launcher,
                                                  const std::string& url);

} // namespace capsulon
