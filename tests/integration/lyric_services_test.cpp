// Both lyric services against a loopback server through the real shared HTTP
// client: what is sent, in which order, and which answers give lyrics.
#include "fakes/loopback_http_server.h"
#include "lyrics/lyric_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace capsulon {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
// Passed to every answer json_reply builds, so those answers differ in status and body alone.
const Headers json_type{{"Content-Type", "application/json"}};

// The body goes out as given and is not checked, which lets cases send truncated JSON or an empty
// body under a JSON content type.
CannedReply json_reply(int status, std::string body) {
    return make_reply(status, std::move(body), json_type);
}

// A JSON string literal holding an LRC text.
std::string lrc_record(const std::string& lrc) {
    // The text is pasted in without escaping. A line break must therefore arrive as a backslash
    // followed by n, written "\\n" in an ordinary literal, and a quote inside the text would end
    // the JSON string early.
    return R"({"syncedLyrics":")" + lrc + R"("})";
}

// Keeps the order in which the server recorded the requests, so comparing the result with a list
// checks order, count and encoding at once.
std::vector<std::string> targets(const std::vector<RecordedRequest>& requests) {
    std::vector<std::string> out;
    for (const auto& request : requests) {
        out.push_back(request.target);
    }
    return out;
}

class LyricServices : public ::testing::Test {
  protected:
    // Must stay ahead of endpoints, whose initialiser asks this server for its addresses. The
    // fixture is built anew for each test, so recorded requests and canned answers do not carry
    // over.
    LoopbackHttpServer server;
    // The two path prefixes keep the services apart on one server: a request sent to the wrong
    // service would show up in its target.
    LyricEndpoints endpoints{server.url("/lrclib"), server.url("/ncm")};
};

// No answer is registered, so the lookup runs through its whole sequence: search with the values
// as given, search with cleaned values, free-text search, exact lookup. Cleaning turns "Song
// (Live)" into "Song" and "A/B" into "A".
TEST_F(LyricServices, LrclibSendsEveryRequestInOrderWhenNothingIsFound) {
    EXPECT_FALSE(fetch_lrclib_lyrics("Song (Live)", "A/B", endpoints));
    const auto requests = server.requests();
    const std::vector<std::string> expected = {
        "/lrclib/api/search?track_name=Song%20%28Live%29&artist_name=A%2FB",
        "/lrclib/api/search?track_name=Song&artist_name=A",
        "/lrclib/api/search?q=Song%20A",
        "/lrclib/api/get?track_name=Song&artist_name=A&album_name=&duration=0",
    };
    EXPECT_EQ(targets(requests), expected);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("User-Agent"), std::string(lrclib_user_agent));
    }
}

// Cleaning "Song" and "A" changes nothing, so a second search would repeat the first. Three
// requests remain instead of four.
TEST_F(LyricServices, LrclibSkipsTheCleanedSearchWhenValuesAreAlreadyClean) {
    EXPECT_FALSE(fetch_lrclib_lyrics("Song", "A", endpoints));
    const std::vector<std::string> expected = {
        "/lrclib/api/search?track_name=Song&artist_name=A",
        "/lrclib/api/search?q=Song%20A",
        "/lrclib/api/get?track_name=Song&artist_name=A&album_name=&duration=0",
    };
    EXPECT_EQ(targets(server.requests()), expected);
}

// Cleaning cuts "/Lead, B" at its leading slash and leaves an empty artist, yet the later requests
// are still made. The free-text query joins title and artist with a space, hence the trailing %20.
// The character 歌 becomes its three UTF-8 bytes, while "~", "." and "_" stay as they are.
TEST_F(LyricServices, LrclibEncodesEmptyAndUnicodeValues) {
    EXPECT_FALSE(fetch_lrclib_lyrics("歌 ~x.y_z", "/Lead, B", endpoints));
    const std::vector<std::string> expected = {
        "/lrclib/api/search?track_name=%E6%AD%8C%20~x.y_z&artist_name=%2FLead%2C%20B",
        "/lrclib/api/search?track_name=%E6%AD%8C%20~x.y_z&artist_name=",
        "/lrclib/api/search?q=%E6%AD%8C%20~x.y_z%20",
        "/lrclib/api/get?track_name=%E6%AD%8C%20~x.y_z&artist_name=&album_name=&duration=0",
    };
    EXPECT_EQ(targets(server.requests()), expected);
}

// The first five items give no lines: a null, a missing field, an empty text, metadata without
// time stamps, and a bare number. The sixth wins, and the seventh shows that the search stops
// there.
TEST_F(LyricServices, LrclibTakesTheFirstSearchItemThatGivesLines) {
    server.on("/lrclib/api/search",
              json_reply(200, "[" + std::string(R"({"syncedLyrics":null},)") + R"({"id":1},)" +
                                  lrc_record("") + "," + lrc_record("[ti:Only metadata]") + ",7," +
                                  lrc_record("[00:02.00]second\\n[00:01.00]first") + "," +
                                  lrc_record("[00:09.00]later item") + "]"));
    const auto lines = fetch_lrclib_lyrics("Song", "A", endpoints);
    // The record has the 2-second line first; the result is sorted by time.
    const std::vector<LyricLine> expected = {{1000, "first"}, {2000, "second"}};
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, expected);
    // Lines from the first search end the lookup, so none of the later steps is requested.
    EXPECT_EQ(server.request_count(), 1u);
}

// A search answer is judged by its body alone, unlike the exact lookup, which also needs a success
// status.
TEST_F(LyricServices, LrclibUsesSearchItemsWhateverTheStatus) {
    server.on("/lrclib/api/search", json_reply(500, "[" + lrc_record("[00:01.00]x") + "]"));
    const auto lines = fetch_lrclib_lyrics("Song", "A", endpoints);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<LyricLine>{{1000, "x"}}));
}

TEST_F(LyricServices, LrclibMovesOnPastUselessSearchAnswers) {
    // The first search is malformed, the cleaned one is an object, the free-text
    // one an empty array: only the exact lookup has lyrics.
    server.on("/lrclib/api/search", [](const RecordedRequest& request) {
        // All searches share one path, so the query tells them apart. The first one carries the
        // encoded "Song [Live]", matches neither test and falls through to the truncated answer at
        // the end.
        if (request.query.starts_with("q=")) {
            return json_reply(200, "[]");
        }
        if (request.query == "track_name=Song&artist_name=A") {
            // This record would give a line inside an array; as a bare object it is passed over.
            return json_reply(200, lrc_record("[00:01.00]not in an array"));
        }
        return json_reply(200, "[{\"syncedLyrics\": ");
    });
    server.on("/lrclib/api/get", json_reply(200, lrc_record("[00:03.00]exact")));
    const auto lines = fetch_lrclib_lyrics("Song [Live]", "A", endpoints);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<LyricLine>{{3000, "exact"}}));
    // Four requests mean that each useless answer led on to the next step and none ended the
    // lookup early.
    EXPECT_EQ(server.request_count(), 4u);
}

// The searches have no canned answer here, so each lookup gets as far as the exact one. A good
// record under 404 is refused while 201 is accepted, so success is wider than 200. The shape is
// the reverse of a search: an object is needed and an array is refused.
TEST_F(LyricServices, LrclibExactLookupNeedsSuccessAndJson) {
    struct Case {
        CannedReply reply;
        bool found;
    };
    const std::vector<Case> cases = {
        {json_reply(404, lrc_record("[00:01.00]x")), false},
        {json_reply(200, "{\"syncedLyrics\":"), false},
        {json_reply(200, R"({"syncedLyrics":""})"), false},
        {json_reply(200, R"({"syncedLyrics":42})"), false},
        {json_reply(200, "[" + lrc_record("[00:01.00]x") + "]"), false},
        {json_reply(201, lrc_record("[00:01.00]x")), true},
    };
    for (const auto& c : cases) {
        // Relies on a second on() for the same path replacing the earlier answer; otherwise the
        // last case could not succeed after the failing ones.
        server.on("/lrclib/api/get", c.reply);
        EXPECT_EQ(fetch_lrclib_lyrics("Song", "A", endpoints).has_value(), c.found)
            << c.reply.status << " " << c.reply.body;
    }
}

// The byte FF cannot occur in UTF-8 and comes back as EF BF BD, the replacement character, with
// the text around it kept. The literals are split before "b" because a hex escape takes in every
// hex digit that follows it.
TEST_F(LyricServices, LrclibRepairsBytesThatAreNotUtf8) {
    server.on("/lrclib/api/search", json_reply(200, "[" +
                                                        lrc_record("[00:01.00]a\xFF"
                                                                   "b") +
                                                        "]"));
    const auto lines = fetch_lrclib_lyrics("Song", "A", endpoints);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<LyricLine>{{1000, "a\xEF\xBF\xBD"
                                                     "b"}}));
}

TEST_F(LyricServices, UnreachableServicesGiveNothing) {
    // Nothing is expected to listen on port 1, so connecting fails before there is any HTTP
    // answer. Both lookups must turn that into an empty result.
    const LyricEndpoints closed{"http://127.0.0.1:1", "http://127.0.0.1:1"};
    EXPECT_FALSE(fetch_lrclib_lyrics("Song", "A", closed));
    EXPECT_FALSE(fetch_music_service_lyrics("Song", "A", closed));
}

TEST_F(LyricServices, MusicServiceSearchesThenFetchesTheFirstSongsLyric) {
    server.on("/ncm/api/search/get",
              json_reply(200, R"({"result":{"songs":[{"id":1234},{"id":99}]},"code":200})"));
    server.on("/ncm/api/song/lyric",
              json_reply(200, R"({"lrc":{"lyric":"[00:01.00]one\n[00:00.50]zero"}})"));
    // Unlike the other service, this one starts with the cleaned values: "Song (Live)" and "A/B"
    // are searched once, as "Song A".
    const auto lines = fetch_music_service_lyrics("Song (Live)", "A/B", endpoints);
    ASSERT_TRUE(lines);
    // The stamp 00:00.50 is 500 ms, so the line sent second comes out first.
    EXPECT_EQ(*lines, (std::vector<LyricLine>{{500, "zero"}, {1000, "one"}}));

    const auto requests = server.requests();
    // An assertion that ends the test, because the checks below index both requests.
    ASSERT_EQ(requests.size(), 2u);
    const auto& search = requests[0];
    EXPECT_EQ(search.method, "POST");
    EXPECT_EQ(search.target, "/ncm/api/search/get");
    EXPECT_EQ(search.body, "s=Song%20A&type=1&limit=5&offset=0");
    std::vector<std::string> own_headers;
    // Picks out the headers the service sets itself, since the HTTP client may add others.
    // Collecting them in a list also catches a header sent twice or in another order.
    for (const auto& [name, value] : search.headers) {
        if (name == "Referer" || name == "User-Agent" || name == "Content-Type") {
            own_headers.push_back(name + ": " + value);
        }
    }
    const std::vector<std::string> expected_headers = {
        "Referer: " + endpoints.music_service_site,
        "User-Agent: Mozilla/5.0",
        "Content-Type: application/x-www-form-urlencoded",
    };
    EXPECT_EQ(own_headers, expected_headers);

    const auto& lyric = requests[1];
    EXPECT_EQ(lyric.method, "GET");
    EXPECT_EQ(lyric.target, "/ncm/api/song/lyric?id=1234&lv=1");
    EXPECT_EQ(lyric.header("Referer"), endpoints.music_service_site);
    EXPECT_EQ(lyric.header("User-Agent"), "Mozilla/5.0");
    // The lyric request is a GET without a form, so the form's content type must not carry over
    // from the search.
    EXPECT_FALSE(lyric.header("Content-Type"));
}

// Both steps go by the body even under 500 and 503. The id is handled as a signed number, so -7
// reaches the lyric request unchanged. An empty artist still leaves the joining space, seen as
// "Song%20".
TEST_F(LyricServices, MusicServiceAcceptsAnyStatus) {
    server.on("/ncm/api/search/get", json_reply(500, R"({"result":{"songs":[{"id":-7}]}})"));
    server.on("/ncm/api/song/lyric", json_reply(503, R"({"lrc":{"lyric":"[00:01.00]x"}})"));
    const auto lines = fetch_music_service_lyrics("Song", "", endpoints);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<LyricLine>{{1000, "x"}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "s=Song%20&type=1&limit=5&offset=0");
    EXPECT_EQ(requests[1].target, "/ncm/api/song/lyric?id=-7&lv=1");
}

// An id must be written as an integer that fits 64 signed bits: 1.5e3 is refused although it
// equals 1500, and 9223372036854775808 is one too large. When the first song has no id, the second
// is not tried, even though its id would do.
TEST_F(LyricServices, MusicServiceSearchWithoutAUsableSongEndsTheLookup) {
    const std::vector<std::string> answers = {
        R"({"result":{"songs":[]}})",
        R"({"result":{"songs":[{"id":1.5e3}]}})",
        R"({"result":{"songs":[{"id":9223372036854775808}]}})",
        R"({"result":{"songs":[{"id":"12"}]}})",
        R"({"result":{"songs":[{"name":"no id"},{"id":5}]}})",
        R"({"result":{"songs":{"id":5}}})",
        R"({"result":{}})",
        R"({"code":400})",
        R"({"result":{"songs":[{"id":5}])",
    };
    for (const auto& answer : answers) {
        // A server per answer starts the request count at zero. It is addressed without the /ncm
        // prefix, so its paths begin at /api.
        LoopbackHttpServer own_server;
        own_server.on("/api/search/get", json_reply(200, answer));
        // Good lyrics are ready here, so a lookup that went on past a bad search would return
        // lines and fail the test.
        own_server.on("/api/song/lyric", json_reply(200, R"({"lrc":{"lyric":"[00:01.00]x"}})"));
        EXPECT_FALSE(fetch_music_service_lyrics("Song", "A", {"", own_server.base_url()}))
            << answer;
        EXPECT_EQ(own_server.request_count(), 1u) << answer;
    }
}

// The search succeeds each time, so the empty result comes from the lyric answer: metadata without
// time stamps, an empty text, missing fields, truncated JSON, or a 404 with no body.
TEST_F(LyricServices, MusicServiceLyricWithoutLinesGivesNothing) {
    server.on("/ncm/api/search/get", json_reply(200, R"({"result":{"songs":[{"id":5}]}})"));
    const std::vector<CannedReply> answers = {
        json_reply(200, R"({"lrc":{"lyric":"[ti:Title]\n[ar:Artist]"}})"),
        json_reply(200, R"({"lrc":{"lyric":""}})"),
        json_reply(200, R"({"lrc":{"version":1}})"),
        json_reply(200, R"({"nolyric":true})"),
        json_reply(200, R"({"lrc":{"lyric":"[00:01.00]x"})"),
        json_reply(404, ""),
    };
    for (const auto& answer : answers) {
        server.on("/ncm/api/song/lyric", answer);
        EXPECT_FALSE(fetch_music_service_lyrics("Song", "A", endpoints)) << answer.body;
    }
}

} // namespace
} // namespace capsulon
