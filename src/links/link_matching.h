#pragma once
#include "links/link_handler.h"

#include <string_view>

namespace capsulon {

// True when the handler is enabled, names a program, and its pattern finds a
// match anywhere in the address. The pattern is compiled for every test (RE2:
// linear time, so no pattern can stall the caller); one that does not compile
// matches nothing, silently. An empty pattern matches every address.
bool link_handler_matches(const LinkHandler& handler, std::string_view address);

} // namespace capsulon
