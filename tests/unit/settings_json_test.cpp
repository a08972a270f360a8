/*
 * Checks reading settings text into a SettingsData, looking up field numbers by key, and writing a
 * record back as text. Two tables drive the reader: one pairs input with the whole record it must
 * give, the other lists input that must give no record and a non-empty error. The writer is
 * compared with exact text for the default record, then with fragments for an empty list, numbers
 * and escapes. A final round trip feeds the writer's output to the reader, so the two must agree
 * on every field.
 */
#include "settings/settings_json.h"

#include <gtest/gtest.h>

#include <functional>

namespace capsulon {
namespace {

// `{"x":` + `depth` arrays around a 1, then `rest`.
std::string nested_under_unknown_key(std::size_t depth, const std::string& rest) {
    // With depth 2 and an empty rest this gives {"x":[[1]]}. The brackets always balance, so a
    // refusal can only come from the depth or from rest, which has to bring its own leading comma.
    return R"({"x":)" + std::string(depth, '[') + "1" + std::string(depth, ']') + rest + "}";
}

// Starts from the defaults and changes only what the callback touches, so an expected record built
// here also demands that keys absent from the text keep their default values.
SettingsData with(const std::function<void(SettingsData&)>& change) {
    SettingsData record;
    change(record);
    return record;
}

struct Accepted {
    // Becomes part of the generated test name, so within a table it must be unique and made of
    // letters, digits or underscores.
    const char* name;
    std::string text;
    SettingsData expected;
};

class SettingsTextAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(SettingsTextAccepted, GivesTheRecord) {
    const SettingsRead read = read_settings_data(GetParam().text);
    // Stops the test before the dereference below when there is no record, and prints the reader's
    // error instead.
    ASSERT_TRUE(read.data) << read.error;
    EXPECT_EQ(*read.data, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reading, SettingsTextAccepted,
    ::testing::Values(
        Accepted{"EmptyObject", "{}", SettingsData{}},
        Accepted{"EmptyArray", " \t\r\n[]", SettingsData{}},
        Accepted{"OnlyLyricMode", R"({"lyric_mode":"off"})",
                 with([](SettingsData& r) { r.lyric_mode = "off"; })},
        Accepted{"IntegerLatitude", R"({"weather_lat":31,"weather_lon":-0.5})",
                 with([](SettingsData& r) {
                     // The text has the integer 31, which must be taken for a floating-point
                     // field.
                     r.weather_lat = 31.0;
                     r.weather_lon = -0.5;
                 })},
        Accepted{"KeyInOtherCaseIgnored", R"({"Lyric_Mode":"off"})", SettingsData{}},
        Accepted{"UnknownNestedValuesSkipped",
                 R"({"x":{"a":[1,{"b":null}],"a":2},"x":[],"auto_start":true})",
                 with([](SettingsData& r) { r.auto_start = true; })},
        Accepted{"EmptyHandlerListStaysEmpty", R"({"link_handlers":[]})",
                 with([](SettingsData& r) { r.link_handlers.clear(); })},
        Accepted{
            "HandlersInBothForms",
            R"({"link_handlers":[["1","a","p","/bin/x"],{"id":"2","name":"b","pattern":"q","app_path":"","enabled":false,"note":1}]})",
            with([](SettingsData& r) {
                // The four-element array form has no enabled value and gets true, while the object
                // form sets it to false. The unknown key "note" is skipped, not refused.
                r.link_handlers = {{"1", "a", "p", "/bin/x", true}, {"2", "b", "q", "", false}};
            })},
        Accepted{"ArrayOfTwo", R"([true,"Ctrl+K"])", with([](SettingsData& r) {
                     // In the array form position picks the field: the first element is
                     // clipboard_enabled, the second shortcut_key. A short array leaves the
                     // remaining fields at their defaults, and the limit is fourteen, as the
                     // fifteen-element case below is refused.
                     r.clipboard_enabled = true;
                     r.shortcut_key = "Ctrl+K";
                 })},
        Accepted{
            "ArrayWithHandlersAtTen",
            R"([false,"a","b","c","d","e",true,"f","g",[],"h",1.5,2,true])",
            SettingsData{false, "a", "b", "c", "d", "e", true, "f", "g", {}, "h", 1.5, 2.0, true}},
        Accepted{"EscapesDecoded", R"({"weather_city":"\u4e0a\u6d77 \"x\"\\"})",
                 with([](SettingsData& r) { r.weather_city = "上海 \"x\"\\"; })},
        Accepted{"WhitespaceAfterBrace", "{\"auto_start\":false}\n \r\n", SettingsData{}},
        // The object itself is one level.
        Accepted{"UnknownValueAtTheDepthLimit",
                 nested_under_unknown_key(max_settings_depth - 1, R"(,"auto_start":true)"),
                 with([](SettingsData& r) { r.auto_start = true; })}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

struct Rejected {
    const char* name;
    std::string text;
};

class SettingsTextRejected : public ::testing::TestWithParam<Rejected> {};

// Any one fault loses the whole record; there is no partly filled result. The error only has to be
// non-empty, so its wording can change without touching this table.
TEST_P(SettingsTextRejected, FailsTheWholeRecord) {
    const SettingsRead read = read_settings_data(GetParam().text);
    EXPECT_FALSE(read.data);
    EXPECT_FALSE(read.error.empty());
}

// A known key may not repeat, even with the same value, whereas the accepted table lets unknown
// keys repeat. 1e400 is refused because it is beyond the range of a double. The two depth cases
// meet at the limit: max_settings_depth - 1 arrays plus the outer object pass, one more array
// fails.
INSTANTIATE_TEST_SUITE_P(
    Reading, SettingsTextRejected,
    ::testing::Values(
        Rejected{"EmptyText", ""}, Rejected{"OnlySpaces", "  \n"}, Rejected{"String", R"("x")"},
        Rejected{"Number", "1"}, Rejected{"Null", "null"},
        Rejected{"NullLatitude", R"({"weather_lat":null})"},
        Rejected{"TextAutoStart", R"({"auto_start":"true"})"},
        Rejected{"NumberAsText", R"({"shortcut_key":5})"},
        Rejected{"RepeatedKeySameValue", R"({"lyric_mode":"off","lyric_mode":"off"})"},
        Rejected{
            "RepeatedHandlerKey",
            R"({"link_handlers":[{"id":"a","name":"b","pattern":"c","pattern":"c","app_path":""}]})"},
        Rejected{
            "RepeatedHandlerKeyInArrayForm",
            R"([false,"a","b","c","d","e",true,"f","g",[{"id":"a","id":"a","name":"b","pattern":"c","app_path":""}]])"},
        Rejected{"BadHandler", R"({"link_handlers":[["a","b","c"]]})"},
        Rejected{"HandlersNotList", R"({"link_handlers":{}})"},
        Rejected{"FifteenElements", R"([false,"","","","","",false,"","",[],"",0,0,false,1])"},
        Rejected{"SecondValue", "{} {}"}, Rejected{"TrailingText", "{}x"},
        Rejected{"ByteOrderMark", "\xEF\xBB\xBF{}"},
        Rejected{"TrailingComma", R"({"auto_start":true,})"},
        Rejected{"MissingComma", R"({"auto_start":true "lyric_mode":"x"})"},
        Rejected{"UnterminatedString", R"({"lyric_mode":"off})"},
        Rejected{"BadEscape", R"({"lyric_mode":"\q"})"},
        Rejected{"BadNumber", R"({"weather_lat":01})"},
        Rejected{"HugeNumber", R"({"weather_lat":1e400})"},
        Rejected{"UnknownValueOneLevelTooDeep",
                 nested_under_unknown_key(max_settings_depth, R"(,"auto_start":true)")},
        // A few megabytes of nesting: refused before the parse walks any of it.
        Rejected{"UnknownValueNestedEightHundredThousandLevels",
                 nested_under_unknown_key(800000, "")},
        Rejected{"UnclosedNesting", R"({"x":)" + std::string(100000, '{')}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Field numbers start at 1, so clipboard_enabled is 1 and auto_start is 14. They follow the order
// of the array form, where link_handlers is likewise the tenth element, so the keys below must
// stay in this order.
TEST(SettingsFieldIndex, KnowsTheFourteenKeysExactly) {
    const char* keys[] = {"clipboard_enabled",  "shortcut_key",    "lyric_mode",
                          "ai_api_url",         "ai_api_key",      "ai_model",
                          "is_reasoning_model", "indicator_color", "agent_window_size",
                          "link_handlers",      "weather_city",    "weather_lat",
                          "weather_lon",        "auto_start"};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(settings_data_field_index(keys[i]), i + 1) << keys[i];
    }
    // Matching is exact: another case, a trailing space or an empty key finds no field.
    EXPECT_EQ(settings_data_field_index("Auto_start"), std::nullopt);
    EXPECT_EQ(settings_data_field_index("auto_start "), std::nullopt);
    EXPECT_EQ(settings_data_field_index(""), std::nullopt);
}

// Compares every byte, so key order, two-space indentation, 0.0 for a zero coordinate and the lack
// of a final newline are all fixed. Four backslashes in this literal are two in the file, which
// stand for one in the record's pattern.
TEST(SettingsFileText, DefaultRecordLayout) {
    const std::string expected =
        "{\n"
        "  \"clipboard_enabled\": false,\n"
        "  \"shortcut_key\": \"Alt+O\",\n"
        "  \"lyric_mode\": \"lyric\",\n"
        "  \"ai_api_url\": \"\",\n"
        "  \"ai_api_key\": \"\",\n"
        "  \"ai_model\": \"\",\n"
        "  \"is_reasoning_model\": false,\n"
        "  \"indicator_color\": \"#2edb67\",\n"
        "  \"agent_window_size\": \"medium\",\n"
        "  \"link_handlers\": [\n"
        "    {\n"
        "      \"id\": \"quark-default\",\n"
        "      \"name\": \"夸克网盘\",\n"
        "      \"pattern\": \"https://pan\\\\.quark\\\\.cn/s/[a-zA-Z0-9]+\",\n"
        "      \"app_path\": \"\",\n"
        "      \"enabled\": false\n"
        "    }\n"
        "  ],\n"
        "  \"weather_city\": \"\",\n"
        "  \"weather_lat\": 0.0,\n"
        "  \"weather_lon\": 0.0,\n"
        "  \"auto_start\": false\n"
        "}";
    EXPECT_EQ(settings_file_text(SettingsData{}), expected);
}

TEST(SettingsFileText, EmptyListNumbersAndEscapes) {
    SettingsData record;
    record.link_handlers.clear();
    record.weather_lat = 31.0;
    record.weather_lon = 0.1;
    record.weather_city = "北京 \"x\"\t/";
    const std::string text = settings_file_text(record);
    // The newline before and the comma after show that an empty list stays on one line at the top
    // level, without an inner line break.
    EXPECT_NE(text.find("\n  \"link_handlers\": [],\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"weather_lat\": 31.0,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"weather_lon\": 0.1,"), std::string::npos) << text;
    // Quotes and the tab are escaped, while the slash and the Chinese characters are written as
    // they are.
    EXPECT_NE(text.find(R"("weather_city": "北京 \"x\"\t/",)"), std::string::npos) << text;
}

TEST(SettingsFileText, RoundTripsAnyRecord) {
    // The text fields hold free values such as "weird mode", so neither direction may restrict
    // them to known choices. The second handler is entirely empty and must survive too, and the
    // coordinates need enough digits to read back equal.
    SettingsData record{
        true,         "Ctrl+Shift+L",
        "weird mode", "https://ai.example/v1",
        "sk-密钥",    "model-x",
        true,         "rgb(1, 2, 3)",
        "large",      {{"h-1", "N", R"(^a\d$)", R"(/p/a\b)", true}, {"", "", "", "", false}},
        "São Paulo",  -23.55052,
        1e-7,         true};
    const SettingsRead read = read_settings_data(settings_file_text(record));
    ASSERT_TRUE(read.data) << read.error;
    EXPECT_EQ(*read.data, record);
}

} // namespace
} // namespace capsulon
