#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

// The http and https addresses in a copied text, in order of appearance, each
// as written (not normalised); an address equal to the one right before it is
// dropped. Pieces are split at White_Space and at " ' ( ) < > [ ] { | }, then
// lose ! , . ; ? at both ends.
std::vector<std::string> extract_urls(std::string_view text);

// The first `max_kept` of those addresses and how many there are in all, so a
// copied log of any size costs no more than its first few hundred addresses.
struct FoundUrls {
    std::vector<std::string> first;
    std::size_t total = 0;
};
FoundUrls find_urls(std::string_view text, std::size_t max_kept);

} // namespace capsulon
