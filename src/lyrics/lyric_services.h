#pragma once
// Lookups of time-synchronised lyrics on the two lyric services. Both block,
// send through the shared HTTP client and never report an error: any failure
// moves on to the next request or ends the lookup without lyrics.
#include "lyrics/lyric_endpoints.h"
#include "lyrics/lyric_line.h"

#include <optional>
#include <string_view>
#include <vector>

namespace capsulon {

// Sent to LRCLIB, which asks its clients to name themselves.
inline constexpr std::string_view lrclib_user_agent = "Capsulon/0.2.0";

// LRCLIB: two field searches (raw, then cleaned values when they differ), a
// free-text search, then the exact lookup. The lines, never empty, or nothing.
std::optional<std::vector<LyricLine>> fetch_lrclib_lyrics(std::string_view title,
                                                          std::string_view artist,
                                                          const LyricEndpoints& endpoints = {});

// NetEase Cloud Music web API: a song search, then the lyric of the first song.
std::optional<std::vector<LyricLine>>
fetch_music_service_lyrics(std::string_view title, std::string_view artist,
                           const LyricEndpoints& endpoints = {});

} // namespace capsulon
