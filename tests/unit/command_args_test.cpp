/*
 * Checks how the JSON arguments of a page call become typed command arguments, and the exact error
 * texts when they do not. parse_page_args() refuses text nested too deeply, repairs lone surrogate
 * escapes and parses the rest; extract_arguments() then takes the values that a list of ArgSpec
 * asks for, from the parsed JSON or from objects injected through ArgSource. The result is either
 * a CommandArgs, read through accessors by key and kind, or one error string. The tests cover
 * extraction first, then the nesting check, the parser and the repair.
 */
#include "app/app_state.h"
#include "app/command_args.h"
#include "app/page_args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace capsulon {
namespace {

// One row of the table below: a single argument spec, the call text it is applied to, and the
// outcome.
struct KindCase {
    const char* name;
    ArgSpec arg_spec;
    const char* args_json; // the whole arguments object as the page sent it
    const char* detail;    // expected "invalid args" detail; empty when the value passes
};

// Extracts one argument from `args_json` for the command "cmd".
ExtractResult extract_one(const ArgSpec& arg_spec, const std::string& args_json) {
    const ParsedArgs parsed = parse_page_args(args_json);
    ArgSource source;
    // The source only points at the parsed value, so `parsed` has to live until extraction has
    // returned.
    source.args = &parsed.value;
    return extract_arguments("cmd", {arg_spec}, source);
}

class ArgumentKinds : public ::testing::TestWithParam<KindCase> {};

// Runs one table row; a rejected value must give the whole message, with the key and the command
// name "cmd" put before the row's detail.
TEST_P(ArgumentKinds, AcceptOrRejectWithExactDetail) {
    const auto& c = GetParam();
    const auto result = extract_one(c.arg_spec, c.args_json);
    if (std::string(c.detail).empty()) {
        // The streamed std::get runs only when the expectation fails; on success the variant holds
        // no string and the call would throw.
        EXPECT_TRUE(std::holds_alternative<CommandArgs>(result)) << std::get<std::string>(result);
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_EQ(std::get<std::string>(result),
                  "invalid args `" + c.arg_spec.key + "` for command `cmd`: " + c.detail);
    }
}

// Integer kinds go by how the number is written: 1500.0 and 1e3 are floating point and refused as
// an "invalid type" though their values are whole, while an integer out of range is an "invalid
// value". Keys match by case, so "URL" does not supply "url". Null is refused for the required
// kinds shown. In the repeated-key row the first id, 1, would fail as a number; the row passes
// because "2" replaces it.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentKinds,
    ::testing::Values(
        KindCase{"text_ok", arg::text("url"), R"({"url":"x"})", ""},
        KindCase{"text_null", arg::text("url"), R"({"url":null})",
                 "invalid type: null, expected a string"},
        KindCase{"text_number", arg::text("url"), R"({"url":5})",
                 "invalid type: integer `5`, expected a string"},
        KindCase{"text_absent", arg::text("url"), R"({"URL":"x"})",
                 "command cmd missing required key url"},
        KindCase{"opt_text_object", arg::optional_text("installRoot"), R"({"installRoot":{}})",
                 "invalid type: map, expected a string"},
        KindCase{"bool_number", arg::boolean("active"), R"({"active":1})",
                 "invalid type: integer `1`, expected a boolean"},
        KindCase{"bool_string", arg::boolean("active"), R"({"active":"true"})",
                 "invalid type: string \"true\", expected a boolean"},
        KindCase{"bool_null", arg::boolean("active"), R"({"active":null})",
                 "invalid type: null, expected a boolean"},
        KindCase{"opt_bool_string", arg::optional_boolean("autoStart"), R"({"autoStart":"no"})",
                 "invalid type: string \"no\", expected a boolean"},
        KindCase{"f64_string", arg::f64("height"), R"({"height":"84"})",
                 "invalid type: string \"84\", expected f64"},
        KindCase{"opt_f64_string", arg::optional_f64("weatherLat"), R"({"weatherLat":"1.5"})",
                 "invalid type: string \"1.5\", expected f64"},
        KindCase{"f32_bool", arg::f32("volume"), R"({"volume":true})",
                 "invalid type: boolean `true`, expected f32"},
        KindCase{"i64_whole_float", arg::i64("positionMs"), R"({"positionMs":1500.0})",
                 "invalid type: floating point `1500.0`, expected i64"},
        KindCase{"i64_fraction", arg::i64("positionMs"), R"({"positionMs":1.5})",
                 "invalid type: floating point `1.5`, expected i64"},
        KindCase{"i64_exponent", arg::i64("positionMs"), R"({"positionMs":1e3})",
                 "invalid type: floating point `1000.0`, expected i64"},
        KindCase{"i64_max", arg::i64("positionMs"), R"({"positionMs":9223372036854775807})", ""},
        KindCase{"i64_min", arg::i64("positionMs"), R"({"positionMs":-9223372036854775808})", ""},
        KindCase{"i64_over", arg::i64("positionMs"), R"({"positionMs":9223372036854775808})",
                 "invalid value: integer `9223372036854775808`, expected i64"},
        KindCase{"i64_array", arg::i64("positionMs"), R"({"positionMs":[1]})",
                 "invalid type: sequence, expected i64"},
        KindCase{"i32_max", arg::i32("dx"), R"({"dx":2147483647})", ""},
        KindCase{"i32_min", arg::i32("dx"), R"({"dx":-2147483648})", ""},
        KindCase{"i32_over", arg::i32("dx"), R"({"dx":2147483648})",
                 "invalid value: integer `2147483648`, expected i32"},
        KindCase{"i32_under", arg::i32("dx"), R"({"dx":-2147483649})",
                 "invalid value: integer `-2147483649`, expected i32"},
        KindCase{"i32_fraction", arg::i32("dx"), R"({"dx":2.5})",
                 "invalid type: floating point `2.5`, expected i32"},
        KindCase{"i32_negative_whole_float", arg::i32("dx"), R"({"dx":-3.0})",
                 "invalid type: floating point `-3.0`, expected i32"},
        KindCase{"list_not_array", arg::link_handler_list("handlers"), R"({"handlers":{}})",
                 "invalid type: map, expected a sequence"},
        KindCase{"list_element_string", arg::link_handler_list("handlers"), R"({"handlers":["x"]})",
                 "invalid type: string \"x\", expected struct LinkHandler"},
        KindCase{"list_missing_app_path", arg::link_handler_list("handlers"),
                 R"({"handlers":[{"id":"1","name":"n","pattern":"p"}]})",
                 "missing field `app_path`"},
        KindCase{"list_id_number", arg::link_handler_list("handlers"),
                 R"({"handlers":[{"id":5,"name":"n","pattern":"p","app_path":"/a"}]})",
                 "invalid type: integer `5`, expected a string"},
        KindCase{
            "list_enabled_number", arg::link_handler_list("handlers"),
            R"({"handlers":[{"id":"1","name":"n","pattern":"p","app_path":"/a","enabled":1}]})",
            "invalid type: integer `1`, expected a boolean"},
        KindCase{
            "list_enabled_null", arg::link_handler_list("handlers"),
            R"({"handlers":[{"id":"1","name":"n","pattern":"p","app_path":"/a","enabled":null}]})",
            "invalid type: null, expected a boolean"},
        // JSON text from a page never repeats a key; when one does, the last value counts.
        KindCase{"list_repeated_key_takes_the_last", arg::link_handler_list("handlers"),
                 R"({"handlers":[{"id":1,"id":"2","name":"n","pattern":"p","app_path":"/a"}]})",
                 ""},
        KindCase{"list_array_three", arg::link_handler_list("handlers"),
                 R"({"handlers":[["1","n","p"]]})",
                 "invalid length 3, expected struct LinkHandler with 5 elements"},
        KindCase{"list_array_six", arg::link_handler_list("handlers"),
                 R"({"handlers":[["1","n","p","/a",true,1]]})",
                 "invalid length 6, expected struct LinkHandler with 5 elements"},
        KindCase{"list_array_bad_enabled", arg::link_handler_list("handlers"),
                 R"({"handlers":[["1","n","p","/a","yes"]]})",
                 "invalid type: string \"yes\", expected a boolean"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Reads converted values back through the accessors, at the points where a detour through another
// number type would show, such as the lowest 64-bit integer.
TEST(ArgumentValues, NumbersConvertAsTheBodyExpects) {
    auto f64 = extract_one(arg::f64("height"), R"({"height":84})");
    EXPECT_EQ(std::get<CommandArgs>(f64).f64("height"), 84.0);

    auto i64 = extract_one(arg::i64("positionMs"), R"({"positionMs":-9223372036854775808})");
    EXPECT_EQ(std::get<CommandArgs>(i64).i64("positionMs"),
              std::numeric_limits<std::int64_t>::min());

    auto f32 = extract_one(arg::f32("volume"), R"({"volume":0.1})");
    EXPECT_EQ(std::get<CommandArgs>(f32).f32("volume"), 0.1f); // nearest single, not truncated

    // 1e39 is above the largest finite float, about 3.4e38; it is accepted and becomes infinity
    // instead of an error.
    auto huge = extract_one(arg::f32("volume"), R"({"volume":1e39})");
    EXPECT_TRUE(std::isinf(std::get<CommandArgs>(huge).f32("volume")));
}

TEST(ArgumentValues, OptionalKindsTakeAbsentAndNullAsNone) {
    // Besides a null value and a missing key, the whole arguments value may be null, an array or
    // no JSON at all; an optional argument is then simply absent.
    for (const char* args : {R"({"installRoot":null})", "{}", "null", "[]", ""}) {
        auto result = extract_one(arg::optional_text("installRoot"), args);
        ASSERT_TRUE(std::holds_alternative<CommandArgs>(result)) << args;
        EXPECT_FALSE(std::get<CommandArgs>(result).optional_text("installRoot").has_value());
    }
    // JSON decoding turns the doubled backslash into one, and the blanks at both ends are kept:
    // extraction does not trim.
    auto given = extract_one(arg::optional_text("installRoot"), R"({"installRoot":" D:\\x "})");
    EXPECT_EQ(std::get<CommandArgs>(given).optional_text("installRoot"), " D:\\x ");
    auto flag = extract_one(arg::optional_boolean("autoStart"), R"({"autoStart":false})");
    // An explicit false must stay distinct from an absent value; an empty optional would not
    // compare equal to false.
    EXPECT_EQ(std::get<CommandArgs>(flag).optional_boolean("autoStart"), false);
}

// A handler may be an object or an array of its fields in order. Unknown object keys such as
// "extra" are ignored, and a missing enabled means true, whether the key is absent or the array
// stops after four elements. An enabled that is present but null is still refused, as the table
// above shows.
TEST(ArgumentValues, LinkHandlersInBothFormsWithEnabledDefault) {
    auto result = extract_one(arg::link_handler_list("handlers"),
                              R"({"handlers":[
                                  {"id":"1","name":"A","pattern":"a","app_path":"/a","extra":[1]},
                                  {"id":"2","name":"B","pattern":"b","app_path":"/b","enabled":false},
                                  ["3","C","c","/c"],
                                  ["4","D","d","/d",false]]})");
    ASSERT_TRUE(std::holds_alternative<CommandArgs>(result)) << std::get<std::string>(result);
    const LinkHandlers expected = {{"1", "A", "a", "/a", true},
                                   {"2", "B", "b", "/b", false},
                                   {"3", "C", "c", "/c", true},
                                   {"4", "D", "d", "/d", false}};
    EXPECT_EQ(std::get<CommandArgs>(result).link_handlers("handlers"), expected);
}

// Both values are bad, but only the error for dx comes back, since dx stands first in the spec
// list and extraction ends there.
TEST(ArgumentExtraction, StopsAtTheFirstFailureInTableOrder) {
    const ParsedArgs parsed = parse_page_args(R"({"dx":2.5,"dy":"bad"})");
    ArgSource source;
    source.args = &parsed.value;
    const auto result = extract_arguments("drag_move", {arg::i32("dx"), arg::i32("dy")}, source);
    EXPECT_EQ(std::get<std::string>(result),
              "invalid args `dx` for command `drag_move`: invalid type: floating point `2.5`, "
              "expected i32");
}

// With a bytes payload there are no keys to look up, so even an optional argument is an error,
// where a JSON call lacking the key would give none. The injected state does not come from the
// page and is still delivered.
TEST(ArgumentExtraction, BytesPayloadRejectsEveryPageArgumentButNotInjectedOnes) {
    AppState state;
    ArgSource source;
    source.bytes_payload = true;
    source.state = &state;
    EXPECT_TRUE(std::holds_alternative<CommandArgs>(
        extract_arguments("start_drag", {arg::state()}, source)));
    const auto result =
        extract_arguments("install_betterncm_support", {arg::optional_text("installRoot")}, source);
    EXPECT_EQ(std::get<std::string>(result),
              "invalid args `installRoot` for command `install_betterncm_support`: command "
              "install_betterncm_support expected a value for key installRoot but the IPC call "
              "used a bytes payload");
}

TEST(ArgumentExtraction, InjectedValuesFailWithUnwrappedTexts) {
    // Neither state nor window is set here, so both injected kinds must fail.
    ArgSource source;
    auto state = extract_arguments("start_drag", {arg::state()}, source);
    EXPECT_EQ(std::get<std::string>(state), state_not_registered_text("state", "start_drag"));
    EXPECT_NE(std::get<std::string>(state).find("start_drag"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so npos means that the
    // message lacks the "invalid args" prefix that errors for page values carry.
    EXPECT_EQ(std::get<std::string>(state).rfind("invalid args", 0), std::string::npos);
    // The window stands before dx in the list, so its error is returned although this source has
    // no page arguments either.
    auto window = extract_arguments("drag_move", {arg::window(), arg::i32("dx")}, source);
    EXPECT_EQ(std::get<std::string>(window), window_not_own_text());
}

// Reading a key under another kind, or a key that was not in the spec list, throws
// std::logic_error; a command body must ask with the same key and kind as its specs.
TEST(ArgumentAccess, WrongKeyOrKindIsAProgrammingError) {
    auto result = extract_one(arg::i32("dx"), R"({"dx":1})");
    const auto& args = std::get<CommandArgs>(result);
    EXPECT_EQ(args.i32("dx"), 1);
    // The cast discards the value, as only the throw matters here.
    EXPECT_THROW((void)args.i64("dx"), std::logic_error);
    EXPECT_THROW((void)args.i32("dy"), std::logic_error);
}

// Gives balanced, empty arrays inside each other: depth 3 is "[[[]]]". Depth 0 gives an empty
// string, which is not JSON.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Checks the scan on raw text that decides whether a call may be parsed. Arrays and objects count
// alike, and depth equal to the limit still passes.
TEST(PageArgsNesting, CountsOpenContainersOutsideStrings) {
    struct Case {
        std::string text;
        bool too_deep;
    };
    const std::size_t limit = 3;
    // With the limit at 3, `{"a":{"b":[1]}}` opens exactly three containers and passes, while the
    // empty object inside the array makes four. In `["\\", [[[]]]]` the backslash is itself
    // escaped, so the next quote ends the string and the brackets after it count: one outer and
    // three inner make four. In "]]]]]][[[" the early closers leave the depth at zero, so the
    // three openers reach only three.
    const std::vector<Case> cases = {
        {"[[[]]]", false},
        {"[[[[]]]]", true},
        {R"({"a":{"b":[1]}})", false},
        {R"({"a":{"b":[{}]}})", true},
        // Siblings do not add up: each closes before the next opens.
        {"[[[]],[[]],[[]]]", false},
        // Brackets inside strings, also after an escaped quote, are text.
        {R"(["[[[[", "\"[[[[", "\\", [[]]])", false},
        {R"(["\\", [[[]]]])", true},
        // Malformed text is the parser's business; closing first never goes below zero.
        {"]]]]]][[[", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nests_deeper_than(c.text, limit), c.too_deep) << c.text;
    }
}

TEST(PageArgsNesting, ACallNestedBeyondTheLimitIsNotParsed) {
    const auto at_limit = parse_page_args(nested_arrays(max_page_call_depth));
    EXPECT_TRUE(at_limit.valid);
    // 60,000 levels once killed the program in a recursive walk; now it is never parsed.
    for (const std::size_t depth : {max_page_call_depth + 1, std::size_t{60000}}) {
        // The surrounding object adds a level of its own, so the smaller case is two levels past
        // the limit.
        const auto parsed = parse_page_args(R"({"handlers":)" + nested_arrays(depth) + "}");
        EXPECT_FALSE(parsed.valid) << depth;
        EXPECT_TRUE(parsed.value.is_null());
    }
    EXPECT_EQ(nesting_refusal_text(), "page call nested deeper than 64 levels");
}

// The parser reports failure through `valid` and leaves the value null. Extraction accepts that
// null as a call without arguments, as the optional kinds above show for the empty text.
TEST(PageArgsParser, TextThatIsNotJsonGivesNoArguments) {
    for (const char* text : {"", "{", "{\"a\":}", "\xff"}) {
        const auto parsed = parse_page_args(text);
        EXPECT_FALSE(parsed.valid) << text;
        EXPECT_TRUE(parsed.value.is_null());
    }
}

TEST(PageArgsParser, LoneSurrogateEscapesBecomeTheReplacementCharacter) {
    struct Case {
        std::string text;
        std::optional<std::string> repaired; // nothing: left as it is
    };
    const Case cases[] = {
        // A high half at the end, as slicing "😀" to one unit gives.
        {R"({"q":"a\ud83d"})", R"({"q":"a\ufffd"})"},
        {R"({"q":"\uD83Dx"})", R"({"q":"\ufffdx"})"},
        // A low half alone, and one after another low half.
        {R"({"q":"\ude00b"})", R"({"q":"\ufffdb"})"},
        {R"({"q":"\ud83d\ude00\ude00"})", R"({"q":"\ud83d\ude00\ufffd"})"},
        // Two high halves: the first is lone, the second pairs.
        {R"({"q":"\ud83d\ud83d\ude00"})", R"({"q":"\ufffd\ud83d\ude00"})"},
        // A high half before something that is no low half.
        {R"({"q":"\ud83d\u0041"})", R"({"q":"\ufffd\u0041"})"},
        {R"({"q":"\ud83d\n"})", R"({"q":"\ufffd\n"})"},
        // In keys and in nested values too.
        {R"({"\udfff":["\ud800",{"k":"\udbff"}]})", R"({"\ufffd":["\ufffd",{"k":"\ufffd"}]})"},
        // Whole pairs, other escapes and look-alikes stay.
        {R"({"q":"\ud83d\ude00"})", std::nullopt},
        {R"({"q":"\u00e9\u4e2d\uffff"})", std::nullopt},
        {R"({"q":"\\ud83d"})", std::nullopt}, // an escaped backslash, then text
        {R"({"q":"\"\\\ud83d\ude00"})", std::nullopt},
        {R"({"\\":"\\ud83d"})", std::nullopt},
        {R"({"q":"\ud83"})", std::nullopt}, // no escape the reader takes anyway
        {R"(["x"] \ud83d)", std::nullopt},  // outside strings
        {"", std::nullopt},
        {R"({"q":"\ud83d)", R"({"q":"\ufffd)"}, // cut off: still repaired, then refused
    };
    for (const Case& c : cases) {
        // An unchanged text must give nullopt, not an equal copy, so a caller can tell that it may
        // keep using its original.
        EXPECT_EQ(repair_lone_surrogate_escapes(c.text), c.repaired) << c.text;
    }

    // Goes through the whole parser, to show that the repair happens before parsing: the lone
    // halves arrive as U+FFFD (bytes EF BF BD) and the intact pair as one four-byte character.
    const auto parsed = parse_page_args(R"({"q":"a\ud83d","r":"\ude00b\ud83d\ude00"})");
    ASSERT_TRUE(parsed.valid);
    EXPECT_EQ(parsed.value["q"], "a\xEF\xBF\xBD");
    // The literal is split before "b" because b is a hex digit and would otherwise be read as part
    // of the \xBD escape.
    EXPECT_EQ(parsed.value["r"], "\xEF\xBF\xBD"
                                 "b\xF0\x9F\x98\x80");
}

} // namespace
} // namespace capsulon
