#pragma once
// Reading a track out of the music player's window title, and the fixed word
// lists that tell players from other programs.
#include "media/media_info.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace capsulon {

// ASCII A-Z to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// Splits at the first " - ", else " — ", else " – ", else " / ": the first
// separator whose two trimmed sides are both non-empty gives (title, artist).
std::optional<std::pair<std::string, std::string>> split_media_title(std::string_view text);

// The player's own name, or nothing: such a window shows no track.
bool is_generic_player_title(std::string_view text);

// Whether an application id names a known music player (case ignored).
bool is_known_player_app(std::string_view app_id);

// Whether an executable path is the music player's (case ignored).
bool is_player_process_path(std::string_view path);

// The rank of one window title: higher means more likely the track.
int window_title_score(std::string_view title);

// The track of the best-ranked title: title and artist, playing, no times.
// Nothing when no title is given or the best one is only the player's name.
std::optional<MediaInfo> window_track_from_titles(const std::vector<std::string>& titles);

} // namespace capsulon
