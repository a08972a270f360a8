/*
 * Picks the most likely track title among window titles and splits it into title and artist. Each
 * candidate is trimmed and scored; the winner is rejected if it is only a player's name, otherwise
 * it loses player suffixes and is split at a separator. The matching helpers share the constant
 * word lists below, so a change to a list affects scoring as well as the final result. Nothing is
 * kept between calls.
 */
#include "media/player_title.h"

#include "app/utf8.h"
#include "links/unicode_space.h"

#include <array>

namespace capsulon {
namespace {

// The order is a priority, not a position: "A / B - C" splits at " - " into "A / B" and "C",
// although " / " comes earlier in the text.
constexpr std::array<std::string_view, 4> title_separators{" - ", " \u2014 ", " \u2013 ", " / "};
// Compared exactly after trimming, so each casing needs its own entry; the empty entry makes a
// blank title generic.
constexpr std::array<std::string_view, 5> generic_titles{"", "CloudMusic", "cloudmusic",
                                                         "网易云音乐", "Netease Cloud Music"};
constexpr std::array<std::string_view, 2> player_suffixes{" - 网易云音乐",
                                                          " - Netease Cloud Music"};
constexpr std::array<std::string_view, 2> player_names{"网易云音乐", "Netease Cloud Music"};
// "music.163" is the music service's web domain without its top-level label.
constexpr std::array<std::string_view, 10> known_player_needles{
    "cloudmusic", "netease", "music.163", "spotify", "qqmusic",
    "kugou",      "kuwo",    "foobar",    "vlc",     "aimp"};

// Inclusive, and counted in characters rather than bytes, so Chinese titles are not penalised for
// their longer encoding.
constexpr int max_scored_title_chars = 80;

// Unicode scalar values; a byte that is not valid UTF-8 counts as one.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t ignored = 0;
        // On success the decoder has to move pos itself; the step by hand on failure keeps the
        // loop from standing still.
        if (!decode_utf8(text, pos, ignored)) {
            ++pos;
        }
        ++count;
    }
    return count;
}

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& list) {
    for (std::string_view entry : list) {
        if (text == entry) {
            return true;
        }
    }
    return false;
}

std::string without_player_suffixes(std::string_view text) {
    std::string_view rest = trim_unicode_space(text);
    for (std::string_view suffix : player_suffixes) {
        if (!rest.ends_with(suffix)) {
            continue;
        }
        // Repeats, since a suffix can occur twice. The leading space belongs to the suffix, so
        // trimming has to wait until the loop ends.
        while (rest.ends_with(suffix)) {
            rest.remove_suffix(suffix.size());
        }
        rest = trim_unicode_space(rest);
    }
    return std::string(rest);
}

} // namespace

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        // Bytes of multi-byte UTF-8 characters lie outside A-Z, so such text survives intact and
        // the locale plays no part.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

std::optional<std::pair<std::string, std::string>> split_media_title(std::string_view text) {
    for (std::string_view separator : title_separators) {
        // Only the first occurrence of each separator is tried: "A - B - C" gives "A" and "B - C".
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) {
            continue;
        }
        const std::string_view first = trim_unicode_space(text.substr(0, at));
        const std::string_view second = trim_unicode_space(text.substr(at + separator.size()));
        if (!first.empty() && !second.empty()) {
            return std::pair{std::string(first), std::string(second)};
        }
    }
    return std::nullopt;
}

bool is_generic_player_title(std::string_view text) {
    return is_one_of(trim_unicode_space(text), generic_titles);
}

bool is_known_player_app(std::string_view app_id) {
    const std::string lowered = ascii_lower(app_id);
    for (std::string_view needle : known_player_needles) {
        // A substring match on lowered text, so needles must be lower case; "org.videolan.VLC"
        // matches "vlc".
        if (lowered.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool is_player_process_path(std::string_view path) {
    const std::string lowered = ascii_lower(path);
    return lowered.ends_with("\\cloudmusic.exe") || lowered.ends_with("/cloudmusic.exe") ||
           lowered.find("cloudmusic") != std::string::npos ||
           lowered.find("netease") != std::string::npos;
}

int window_title_score(std::string_view title) {
    // "Song - Artist" earns 30 + 40 + 20 + 10 = 100, while a bare "CloudMusic" gets 20 + 10 = 30.
    int score = 0;
    if (!is_generic_player_title(title)) {
        score += 30;
    }
    if (split_media_title(title)) {
        score += 40;
    }
    if (title.find("MediaPlayer") == std::string_view::npos) {
        score += 20;
    }
    const std::size_t chars = character_count(title);
    if (chars >= 2 && chars <= max_scored_title_chars) {
        score += 10;
    }
    return score;
}

std::optional<MediaInfo> window_track_from_titles(const std::vector<std::string>& titles) {
    std::optional<std::string_view> best;
    int best_score = 0;
    for (const std::string& entry : titles) {
        const std::string_view title = trim_unicode_space(entry);
        if (title.empty()) {
            continue;
        }
        const int score = window_title_score(title);
        // Strictly greater, so the earlier title wins a tie.
        if (!best || score > best_score) {
            best = title;
            best_score = score;
        }
    }
    if (!best || is_generic_player_title(*best)) {
        return std::nullopt;
    }

    const std::string text = without_player_suffixes(*best);
    MediaInfo track;
    track.playing = true;
    if (auto pair = split_media_title(text)) {
        track.title = std::move(pair->first);
        // Catches names the suffix step left: "Song — Netease Cloud Music" has a different dash,
        // so the name arrives here and the artist becomes empty.
        track.artist = is_one_of(std::string_view(pair->second), player_names)
                           ? std::string()
                           : std::move(pair->second);
    } else {
        track.title = text;
    }
    return track;
}

} // namespace capsulon
