/*
 * Looks up timed lyrics at two services over HTTP and gives parsed lines or nothing. Both lookups
 * build requests from a cleaned title and artist, send them through the shared client, parse the
 * body as JSON and pass the LRC text found there to parse_lrc. Failures at any step come back as
 * an empty optional, so a caller cannot tell a lost connection from a song without lyrics. The
 * first service is asked with several wordings in turn; the second takes two dependent requests,
 * since the lyric request needs the song id from the search.
 */
#include "lyrics/lyric_services.h"

#include "app/http_client.h"
#include "app/json.h"
#include "app/utf8.h"
#include "lyrics/lrc_parser.h"
#include "lyrics/search_terms.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace capsulon {

namespace {

using Lyrics = std::optional<std::vector<LyricLine>>;

// The services answer in UTF-8, but a stray byte must not make the whole
// answer unreadable: such bytes become U+FFFD before the JSON is read.
std::string repaired_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        char32_t code_point = 0;
        // Success moves `pos` past the character, so the bytes since `start` are copied unchanged.
        // On failure the loop steps over one byte only, so that the next valid character is still
        // found: "a", 0xFF, "b" becomes "a", U+FFFD, "b".
        if (decode_utf8(bytes, pos, code_point)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            out.append("\xEF\xBF\xBD");
            ++pos;
        }
    }
    return out;
}

std::optional<Json> parse_json_body(const std::string& body) {
    // A valid body is parsed without a copy. The `false` turns parse exceptions off: malformed
    // text gives a discarded value, which becomes an empty result below.
    Json value = is_valid_utf8(body) ? Json::parse(body, nullptr, false)
                                     : Json::parse(repaired_utf8(body), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

// Empty only when there is no client or no response. The status code is left to the caller, and of
// the callers only lrclib_exact looks at it.
std::optional<HttpResponse> send(HttpRequest request) {
    auto client = shared_http_client();
    if (!client) {
        return std::nullopt;
    }
    auto response = client.value()->send(request);
    if (!response) {
        return std::nullopt;
    }
    // The explicit move avoids copying the body, since value() gives a reference to the stored
    // response.
    return std::move(response.value());
}

// The lines of an LRC text held in `object[key]`, when it is a non-empty string
// that gives at least one line.
Lyrics lines_in_field(const Json& object, const char* key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto field = object.find(key);
    if (field == object.end() || !field->is_string()) {
        return std::nullopt;
    }
    // Borrowed, not copied. get_ref throws for another type, so the is_string test above has to
    // stay ahead of it.
    const auto& lrc = field->get_ref<const std::string&>();
    if (lrc.empty()) {
        return std::nullopt;
    }
    auto lines = parse_lrc(lrc);
    // Text without one readable timed line counts as no lyrics, which lets the caller go on to its
    // next record or query.
    if (lines.empty()) {
        return std::nullopt;
    }
    return lines;
}

HttpRequest lrclib_get(const LyricEndpoints& endpoints, const std::string& path_and_query) {
    HttpRequest request;
    request.url = endpoints.lrclib_base + path_and_query;
    request.headers = {{"User-Agent", std::string(lrclib_user_agent)}};
    return request;
}

// A search answers with an array of records, whatever its status code.
Lyrics lrclib_search(const LyricEndpoints& endpoints, const std::string& path_and_query) {
    const auto response = send(lrclib_get(endpoints, path_and_query));
    if (!response) {
        return std::nullopt;
    }
    const auto body = parse_json_body(response->body);
    if (!body || !body->is_array()) {
        return std::nullopt;
    }
    // Records are tried in the order received, and those without timed lines are passed over: with
    // null, "" and "[00:01.50]la" in the field, the third record's line is returned.
    for (const auto& record : *body) {
        if (auto lines = lines_in_field(record, "syncedLyrics")) {
            return lines;
        }
    }
    return std::nullopt;
}

Lyrics lrclib_exact(const LyricEndpoints& endpoints, const std::string& path_and_query) {
    const auto response = send(lrclib_get(endpoints, path_and_query));
    // Unlike a search, this needs a success status; the answer is then a single record rather than
    // an array.
    if (!response || !response->is_success()) {
        return std::nullopt;
    }
    const auto body = parse_json_body(response->body);
    if (!body) {
        return std::nullopt;
    }
    return lines_in_field(*body, "syncedLyrics");
}

std::string field_search(std::string_view track, std::string_view artist) {
    // Both values are encoded separately, so an ampersand in a title such as "A & B" cannot begin
    // a new parameter.
    return "/api/search?track_name=" + percent_encode(track) +
           "&artist_name=" + percent_encode(artist);
}

std::vector<HttpHeader> music_service_headers(const LyricEndpoints& endpoints) {
    // The Referer follows the configured site, so a replaced endpoint changes it together with the
    // request address.
    return {{"Referer", endpoints.music_service_site}, {"User-Agent", "Mozilla/5.0"}};
}

// The id of the first song of a search answer, when it is a whole number within 64 bits.
std::optional<std::int64_t> first_song_id(const Json& body) {
    if (!body.is_object()) {
        return std::nullopt;
    }
    const auto result = body.find("result");
    if (result == body.end() || !result->is_object()) {
        return std::nullopt;
    }
    const auto songs = result->find("songs");
    // The empty test protects front(), which is undefined on an empty array.
    if (songs == result->end() || !songs->is_array() || songs->empty()) {
        return std::nullopt;
    }
    const Json& song = songs->front();
    if (!song.is_object()) {
        return std::nullopt;
    }
    const auto id = song.find("id");
    // True for signed and unsigned integers alike; an id written as 12.0 or "12" is refused.
    if (id == song.end() || !id->is_number_integer()) {
        return std::nullopt;
    }
    // The parser stores non-negative integers as unsigned, so the upper bound is checked before
    // the conversion: 9223372036854775808 would otherwise turn negative.
    if (id->is_number_unsigned() &&
        id->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return id->get<std::int64_t>();
}

std::string decimal(std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars always has room
    // and its error code needs no check.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return std::string(digits.data(), end);
}

} // namespace

// Queries run one after another, from the words as given to looser forms, and the first that
// yields lines ends the lookup. At worst four requests are sent, or three when cleaning changes
// nothing.
Lyrics fetch_lrclib_lyrics(std::string_view title, std::string_view artist,
                           const LyricEndpoints& endpoints) {
    const std::string cleaned_title = clean_title_for_search(title);
    const std::string main_artist = main_artist_for_search(artist);

    if (auto lines = lrclib_search(endpoints, field_search(title, artist))) {
        return lines;
    }
    // When cleaning left both values alone, this search would repeat the one that has just failed.
    if (cleaned_title != title || main_artist != artist) {
        if (auto lines = lrclib_search(endpoints, field_search(cleaned_title, main_artist))) {
            return lines;
        }
    }
    if (auto lines = lrclib_search(
            endpoints, "/api/search?q=" + percent_encode(cleaned_title + " " + main_artist))) {
        return lines;
    }
    return lrclib_exact(endpoints, "/api/get?track_name=" + percent_encode(cleaned_title) +
                                       "&artist_name=" + percent_encode(main_artist) +
                                       "&album_name=&duration=0");
}

// Status codes are not examined: an error answer ends the lookup by lacking the expected fields.
Lyrics fetch_music_service_lyrics(std::string_view title, std::string_view artist,
                                  const LyricEndpoints& endpoints) {
    const std::string keyword =
        clean_title_for_search(title) + " " + main_artist_for_search(artist);

    HttpRequest search;
    search.method = "POST";
    search.url = endpoints.music_service_site + "/api/search/get";
    search.headers = music_service_headers(endpoints);
    // Added for the search alone, as the lyric request has no body.
    search.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    search.body = "s=" + percent_encode(keyword) + "&type=1&limit=5&offset=0";
    const auto search_response = send(std::move(search));
    if (!search_response) {
        return std::nullopt;
    }
    const auto search_body = parse_json_body(search_response->body);
    if (!search_body) {
        return std::nullopt;
    }
    // Only the first song is used; if it has no lyrics, the remaining ones are not tried.
    const auto id = first_song_id(*search_body);
    if (!id) {
        return std::nullopt;
    }

    HttpRequest lyric;
    lyric.url = endpoints.music_service_site + "/api/song/lyric?id=" + decimal(*id) + "&lv=1";
    lyric.headers = music_service_headers(endpoints);
    const auto lyric_response = send(std::move(lyric));
    if (!lyric_response) {
        return std::nullopt;
    }
    const auto lyric_body = parse_json_body(lyric_response->body);
    if (!lyric_body || !lyric_body->is_object()) {
        return std::nullopt;
    }
    // The text sits one level down, as in {"lrc": {"lyric": "[00:01.50]la"}}, which gives one line
    // at 1500 ms. lines_in_field rejects an "lrc" that is not an object, so only its presence is
    // tested here.
    const auto lrc = lyric_body->find("lrc");
    if (lrc == lyric_body->end()) {
        return std::nullopt;
    }
    return lines_in_field(*lrc, "lyric");
}

} // namespace capsulon
