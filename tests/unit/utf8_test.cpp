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

} // namespace
} // namespace capsulon
