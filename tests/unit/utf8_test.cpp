#include "app/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace capsulon {
namespace {

TEST(Utf8, DecodesEachLengthAndMovesPastIt) {
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"; // a é 中 😀
    std::size_t pos = 0;
    char32_t c = 0;
    const char32_t expected[] = {U'a', U'é', U'中', U'😀'};
    for (const char32_t want : expected) {
        ASSERT_TRUE(decode_utf8(text, pos, c));
        EXPECT_EQ(c, want);
    }
    EXPECT_EQ(pos, text.size());
}

TEST(Utf8, RefusesMalformedSequences) {
    for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                            "\xE4\xB8", "\x80", "\xFF"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
        std::size_t pos = 0;
        char32_t c = 0;
        EXPECT_FALSE(decode_utf8(bad, pos, c));
        EXPECT_EQ(pos, 0u);
    }
    EXPECT_TRUE(is_valid_utf8("plain 文本"));
    EXPECT_TRUE(is_valid_utf8(""));
}

// Text cut at a byte count loses the character the cut went through, and nothing else.
TEST(Utf8, ACutCharacterAtTheEndIsDropped) {
    struct Case {
        std::string text;
        std::string kept;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"a\xC3\xA9", "a\xC3\xA9"},                 // é whole
        {"a\xC3", "a"},                             // é cut
        {"a\xE4\xB8\xAD", "a\xE4\xB8\xAD"},         // 中 whole
        {"a\xE4\xB8", "a"},                         // 中 cut
        {"\xE4", ""},                               // only the start of one
        {"a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"}, // 😀 whole
        {"a\xF0\x9F\x98", "a"},                     // 😀 cut after 3 of 4 bytes
        {"a\xF0", "a"},                             // 😀 cut after 1
        {"a\x80", "a\x80"},                         // invalid bytes are not the cut's doing
        {"a\xFF", "a\xFF"},
        {"\x80\x80\x80\x80", "\x80\x80\x80\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(without_cut_character(c.text), c.kept) << testing::PrintToString(c.text);
    }
}

} // namespace
} // namespace capsulon
