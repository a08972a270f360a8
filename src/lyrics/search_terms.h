#pragma once
// The search values both lyric services derive from a track's title and artist.
#include <string>
#include <string_view>

namespace capsulon {

// The title without "(...)" and "[...]" groups (an unclosed one cuts the rest),
// without a " - " suffix, trimmed. Full-width brackets are left alone.
std::string clean_title_for_search(std::string_view title);

// The artist up to its first "/" or ",", trimmed: the first of several artists.
std::string main_artist_for_search(std::string_view artist);

} // namespace capsulon
