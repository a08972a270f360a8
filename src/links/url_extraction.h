#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

// The http and https addresses in a copied text, in order of appearance, each
// as written (not normalised); an address equal to the one right before it is
// dropped. Pieces are split at White_Space and at " ' ( ) < > [ ] { | }, then
// lose ! , . ; ? at both ends.
std::vector<std::string> extract_urls(std::string_view text);

} // namespace capsulon
