/*
 * Checks the route from a typed value to the text a page receives. Payload builders make Json
 * values, the emit functions check the event name, serialise the value and pass both to an
 * EventSink, and an optional error text reports a bad name or a failed delivery. A recording sink
 * shows exactly what was delivered, and in what order. Tables cover the name rule and the
 * serialised form of the payloads.
 */
#include "app/event_payloads.h"
#include "app/events.h"
#include "fakes/recording_event_sink.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace capsulon {
namespace {

struct NameCase {
    const char* name;
    bool valid;
};

class EventNames : public ::testing::TestWithParam<NameCase> {};

// The name is streamed into the failure message because the generated tests are told apart only by
// an index.
TEST_P(EventNames, FollowTheNameRule) {
    EXPECT_EQ(is_valid_event_name(GetParam().name), GetParam().valid) << GetParam().name;
}

// Letters and digits of several scripts pass, as do "-", "/", ":" and "_", and so does the empty
// name; other punctuation, blanks, symbols and malformed UTF-8 fail. The no-break space case is
// split into two literals because a hex escape takes in every hex digit that follows, so the "b"
// would otherwise become part of it.
INSTANTIATE_TEST_SUITE_P(
    Table, EventNames,
    ::testing::Values(NameCase{"", true}, NameCase{"set-expand", true},
                      NameCase{"plugin:event/x_y-2", true}, NameCase{"ÄÖü", true},
                      NameCase{"歌词-更新", true}, NameCase{"имя", true},
                      NameCase{"٣٤", true}, // Arabic-Indic digits
                      NameCase{"𠀀", true}, // a CJK ideograph beyond the first plane
                      NameCase{"a.b", false}, NameCase{"a b", false}, NameCase{"a\tb", false},
                      NameCase{"a!", false},
                      NameCase{"a\xC2\xA0"
                               "b",
                               false},                // no-break space
                      NameCase{"a\u3000b", false},    // ideographic space
                      NameCase{"a\u2014b", false},    // em dash
                      NameCase{"a\u00D7b", false},    // multiplication sign
                      NameCase{"a\U0001F600", false}, // emoji
                      NameCase{"a\xFF", false},       // not UTF-8
                      NameCase{"a\xC3", false},       // cut sequence
                      NameCase{"\xC0\xAE", false}));  // overlong "."

TEST(Emit, EachKindSerialisesItsPayload) {
    RecordingEventSink sink;
    // The emit functions return an optional error, so false here means the event was delivered.
    EXPECT_FALSE(emit_bool_event(sink, event_name::set_expand, true));
    EXPECT_FALSE(emit_text_event(sink, event_name::show_notice, "已复制 \"链接\""));
    EXPECT_FALSE(emit_text_list_event(sink, event_name::clipboard_urls,
                                      {"https://a.example/", "http://b.example/"}));
    EXPECT_FALSE(
        emit_json_event(sink, event_name::privacy_usage, privacy_usage_payload(false, true)));
    // An event without data still carries a payload, the JSON text null, and not an empty string.
    EXPECT_FALSE(emit_null_event(sink, event_name::reset_view));
    const std::vector<RecordedEvent> expected = {
        {"set-expand", "true"},
        {"show-notice", R"("已复制 \"链接\"")"},
        {"clipboard-urls", R"(["https://a.example/","http://b.example/"])"},
        {"privacy-usage", R"({"camera":false,"microphone":true})"},
        {"reset-view", "null"},
    };
    EXPECT_EQ(sink.events(), expected);
}

TEST(Emit, BadNameReachesNoPageAndNamesItself) {
    RecordingEventSink sink;
    // One name breaks the rule with a dot, the other with a space. The error must contain the name
    // so that the caller can tell which event was refused.
    for (const char* name : {"media.changed", "ai token"}) {
        const auto error = emit_null_event(sink, name);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(name), std::string::npos) << *error;
    }
    // The name is checked before delivery, so neither refused event reached the sink.
    EXPECT_EQ(sink.size(), 0u);
    EXPECT_FALSE(emit_bool_event(sink, "", false)); // the empty name passes
    EXPECT_EQ(sink.size(), 1u);
}

// Each invalid byte becomes U+FFFD, the bytes EF BF BD, and serialising goes on instead of
// failing. In the second text, C3 announces a two-byte sequence but "(" does not continue it, so
// C3 alone is replaced and "(" survives.
TEST(Emit, TextFromOutsideThatIsNotUtf8IsRepaired) {
    RecordingEventSink sink;
    EXPECT_FALSE(emit_json_event(sink, event_name::ai_token, ai_token_payload("a\xFF")));
    EXPECT_FALSE(emit_text_event(sink, event_name::show_notice, "\xC3("));
    // Ordinary literals are needed here, since a raw string would not process the hex escapes.
    EXPECT_EQ(sink.events()[0].payload_json, "{\"text\":\"a\xEF\xBF\xBD\"}");
    EXPECT_EQ(sink.events()[1].payload_json, "\"\xEF\xBF\xBD(\"");
}

TEST(Emit, DeliveryFailureIsReturned) {
    // An exception from the sink must not escape the emit function; its message has to come back
    // inside the returned error.
    struct FailingSink : EventSink {
        void deliver(const std::string&, const std::string&) override {
            throw std::runtime_error("page gone");
        }
    } sink;
    const auto error = emit_bool_event(sink, event_name::playback_state, true);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("page gone"), std::string::npos);
}

// A payload built by one of the helpers and the complete text expected for it. The name becomes
// the test's suffix, so it must be unique and made of letters, digits and underscores.
struct PayloadCase {
    const char* name;
    Json payload;
    const char* serialised;
};

class Payloads : public ::testing::TestWithParam<PayloadCase> {};

// Comparing whole strings works because the keys come out sorted, whatever order a builder adds
// them in.
TEST_P(Payloads, SerialiseWithSortedKeys) {
    EXPECT_EQ(to_json_text(GetParam().payload), GetParam().serialised);
}

// The fields are artist, title, duration and position, both times in milliseconds, as the expected
// texts below show.
const TrackFields track{"周杰伦", "晴天", 269000, 12345};

// Several near-identical forms must stay distinct. A track that is gone is a bare null, whereas
// one without lyrics is an object whose text is null; waiting and intro both send "♪". Only a real
// line carries nearby_lyrics. A change without a cover argument has a null thumbnail, and negative
// times such as -1 and -2 pass through unclamped.
INSTANTIATE_TEST_SUITE_P(
    Table, Payloads,
    ::testing::Values(
        PayloadCase{"privacy", privacy_usage_payload(false, true),
                    R"({"camera":false,"microphone":true})"},
        PayloadCase{"paused", media_paused_payload("A", "T"), R"({"artist":"A","title":"T"})"},
        PayloadCase{"changed", media_changed_payload("A", "T", 215000),
                    R"({"artist":"A","duration_ms":215000,"thumbnail":null,"title":"T"})"},
        PayloadCase{
            "changed_keeping_its_cover",
            media_changed_payload("A", "T", 0, "data:image/png;base64,iVBORw=="),
            R"({"artist":"A","duration_ms":0,"thumbnail":"data:image/png;base64,iVBORw==","title":"T"})"},
        PayloadCase{"thumbnail", media_thumbnail_payload("image/png", "iVBORw=="),
                    R"({"thumbnail":"data:image/png;base64,iVBORw=="})"},
        PayloadCase{"gone", lyric_update_gone(), "null"},
        PayloadCase{
            "waiting", lyric_update_waiting(track),
            R"({"artist":"周杰伦","duration_ms":269000,"position_ms":12345,"text":"♪","title":"晴天"})"},
        PayloadCase{
            "intro", lyric_update_intro(track),
            R"({"artist":"周杰伦","duration_ms":269000,"position_ms":12345,"text":"♪","title":"晴天"})"},
        PayloadCase{
            "no_lyrics", lyric_update_no_lyrics(track),
            R"({"artist":"周杰伦","duration_ms":269000,"position_ms":12345,"text":null,"title":"晴天"})"},
        PayloadCase{
            "line_middle",
            lyric_update_line(track, "l2",
                              Json::array({Json{{"is_current", false}, {"text", "l1"}},
                                           Json{{"is_current", true}, {"text", "l2"}}})),
            R"({"artist":"周杰伦","duration_ms":269000,"nearby_lyrics":[{"is_current":false,"text":"l1"},{"is_current":true,"text":"l2"}],"position_ms":12345,"text":"l2","title":"晴天"})"},
        PayloadCase{"negative_times", lyric_update_no_lyrics({"", "", -1, -2}),
                    R"({"artist":"","duration_ms":-1,"position_ms":-2,"text":null,"title":""})"},
        PayloadCase{"ai_status", ai_status_payload("thinking"), R"({"status":"thinking"})"},
        PayloadCase{"ai_error", ai_error_payload("请求失败: timeout"),
                    R"({"error":"请求失败: timeout","status":"error"})"},
        PayloadCase{"ai_thinking", ai_thinking_token_payload("hm"), R"({"text":"hm"})"},
        PayloadCase{"ai_token_empty", ai_token_payload(""), R"({"text":""})"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace
} // namespace capsulon
