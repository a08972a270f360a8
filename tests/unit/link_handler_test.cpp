/*
 * Checks how a link handler is read from JSON and written back, and what the built-in list holds.
 * Single records go through one parameterised test whose cases carry the input, the expected
 * struct and a fragment of the error text, while lists, writing and defaults have tests of their
 * own. A read gives either a value or an error text, so the tests assert that the value is there
 * before they dereference it.
 */
#include "links/link_handler.h"

#include <gtest/gtest.h>

namespace capsulon {
namespace {

struct ReadCase {
    const char* json;
    // Empty means the read must fail. Only then is error_part looked at, so accepting cases can
    // leave it blank.
    std::optional<LinkHandler> expected;
    const char* error_part; // part of the error text when reading fails
};

class LinkHandlerReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LinkHandlerReading, ReadsOrRejects) {
    const ReadCase& c = GetParam();
    const auto read = link_handler_from_json(Json::parse(c.json));
    if (c.expected) {
        ASSERT_TRUE(read.handler) << read.error;
        EXPECT_EQ(*read.handler, *c.expected);
    } else {
        EXPECT_FALSE(read.handler);
        // An empty fragment would be found in any text, so a rejecting case needs a real one to
        // prove anything.
        EXPECT_NE(read.error.find(c.error_part), std::string::npos) << read.error;
    }
}

const LinkHandler abcd_enabled{"a", "b", "c", "d", true};
const LinkHandler abcd_disabled{"a", "b", "c", "d", false};

// An object may leave out enabled, which then reads as true, and may carry unknown keys, but key
// names are case-sensitive. An array is read by position with four or five elements, and a missing
// fifth again means true. Neither "true" nor 1 passes as a boolean.
INSTANTIATE_TEST_SUITE_P(
    Forms, LinkHandlerReading,
    ::testing::Values(
        ReadCase{R"({"id":"a","name":"b","pattern":"c","app_path":"d"})", abcd_enabled, ""},
        ReadCase{R"({"id":"a","name":"b","pattern":"c","app_path":"d","enabled":false})",
                 abcd_disabled, ""},
        ReadCase{R"({"id":"a","name":"b","pattern":"c","app_path":"d","extra":{"x":[1]}})",
                 abcd_enabled, ""},
        ReadCase{R"({"id":"a","name":"b","pattern":"c","app_path":"d","enabled":"true"})",
                 std::nullopt, "expected a boolean"},
        ReadCase{R"({"id":"a","name":"b","pattern":"c","app_path":"d","enabled":1})", std::nullopt,
                 "expected a boolean"},
        ReadCase{R"({"id":"a","pattern":"c"})", std::nullopt, "missing field `name`"},
        ReadCase{R"({"id":null,"name":"b","pattern":"c","app_path":"d"})", std::nullopt,
                 "expected a string"},
        ReadCase{R"({"ID":"a","name":"b","pattern":"c","app_path":"d"})", std::nullopt,
                 "missing field `id`"},
        ReadCase{R"(["a","b","c","d"])", abcd_enabled, ""},
        ReadCase{R"(["a","b","c","d",true])", abcd_enabled, ""},
        ReadCase{R"(["a","b","c","d",false])", abcd_disabled, ""},
        ReadCase{R"(["a","b","c"])", std::nullopt,
                 "invalid length 3, expected struct LinkHandler with 5 elements"},
        ReadCase{R"(["a","b","c","d",true,1])", std::nullopt, "invalid length 6"},
        ReadCase{R"(["a","b",3,"d"])", std::nullopt, "expected a string"},
        ReadCase{R"("a")", std::nullopt, "expected struct LinkHandler"},
        ReadCase{R"(null)", std::nullopt, "expected struct LinkHandler"}));

TEST(LinkHandlerList, FirstBadElementFailsTheList) {
    // The first element is complete and the second has one entry, so the error names length 1 and
    // the good element is withheld too.
    const auto read = link_handlers_from_json(
        Json::parse(R"([{"id":"a","name":"b","pattern":"c","app_path":"d"}, ["x"]])"));
    EXPECT_FALSE(read.handlers);
    EXPECT_NE(read.error.find("invalid length 1"), std::string::npos) << read.error;
    EXPECT_FALSE(link_handlers_from_json(Json::parse(R"({"a":1})")).handlers);
}

TEST(LinkHandlerList, KeepsOrderAndEmptiness) {
    const auto read =
        link_handlers_from_json(Json::parse(R"([["1","n","p","x"],["2","n","p","y"]])"));
    ASSERT_TRUE(read.handlers);
    ASSERT_EQ(read.handlers->size(), 2u);
    EXPECT_EQ((*read.handlers)[0].id, "1");
    EXPECT_EQ((*read.handlers)[1].app_path, "y");
    // An empty array is a success holding an empty list, distinct from a failed read, which holds
    // no list.
    const auto empty = link_handlers_from_json(Json::array());
    ASSERT_TRUE(empty.handlers);
    EXPECT_TRUE(empty.handlers->empty());
}

TEST(LinkHandlerJson, WritesFiveKeysInFieldOrder) {
    const LinkHandler handler{"id-1", "名字", "a\\.b", R"(C:\apps\x.exe)", false};
    // The texts are compared whole, which fixes the key order, the lack of spaces and the
    // unescaped non-ASCII letters. The pattern a\.b in memory gets its backslash doubled in the
    // JSON.
    EXPECT_EQ(
        to_json_text(link_handler_to_json(handler)),
        R"({"id":"id-1","name":"名字","pattern":"a\\.b","app_path":"C:\\apps\\x.exe","enabled":false})");
}

TEST(LinkHandlerJson, BackslashesRoundTrip) {
    const LinkHandler handler{"i", "n", R"(^https://x\.y/\d+$)", R"(/opt/a\b "q")", true};
    const auto read =
        link_handler_from_json(Json::parse(to_json_text(link_handler_to_json(handler))));
    ASSERT_TRUE(read.handler) << read.error;
    EXPECT_EQ(*read.handler, handler);
}

TEST(LinkHandlerDefaults, OneDisabledEntryWithoutProgram) {
    const LinkHandlers defaults = default_link_handlers();
    ASSERT_EQ(defaults.size(), 1u);
    const LinkHandler& entry = defaults.front();
    EXPECT_EQ(entry.id, "quark-default");
    EXPECT_EQ(entry.name, "夸克网盘");
    // Size and both ends pin the pattern: 8 characters of scheme and 15 of path leave 14 for the
    // host with its escaped dots.
    EXPECT_EQ(entry.pattern.size(), 37u);
    EXPECT_TRUE(entry.pattern.starts_with("https://"));
    EXPECT_TRUE(entry.pattern.ends_with(R"(/s/[a-zA-Z0-9]+)"));
    EXPECT_EQ(entry.app_path, "");
    EXPECT_FALSE(entry.enabled);
}

} // namespace
} // namespace capsulon
