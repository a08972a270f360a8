/*
 * Checks how web addresses are found in free text, how white space is trimmed from both ends, and
 * how a limited search still counts every hit. The extraction table compares complete result
 * lists, so order, number and exact spelling all matter. The last test ties find_urls to
 * extract_urls by asking for more addresses than the text holds.
 */
#include "links/unicode_space.h"
#include "links/url_extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace capsulon {
namespace {

struct ExtractCase {
    // Printed when a case fails. The test names use the case's index instead, because these labels
    // contain spaces and punctuation that a test name can't have.
    const char* label;
    std::string text;
    std::vector<std::string> urls;
};

class UrlExtraction : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(UrlExtraction, FindsTheAddresses) {
    const ExtractCase& c = GetParam();
    EXPECT_EQ(extract_urls(c.text), c.urls) << c.label;
}

using Urls = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlExtraction,
    ::testing::Values(
        ExtractCase{"comma between, period at the end", "see https://a.com/x, and https://b.org/y.",
                    Urls{"https://a.com/x", "https://b.org/y"}},
        ExtractCase{"parentheses, brackets and quotes",
                    "(https://a.com/p) [https://b.com/q] \"https://c.com/r\" 'https://d.com/s' "
                    "<https://e.com/t>",
                    Urls{"https://a.com/p", "https://b.com/q", "https://c.com/r", "https://d.com/s",
                         "https://e.com/t"}},
        ExtractCase{"braces and vertical bar split", "{https://a.com/p|https://b.com/q}",
                    Urls{"https://a.com/p", "https://b.com/q"}},
        ExtractCase{"full-width punctuation is part of the piece",
                    "看这个https://a.com/视频，很好 https://b.com/x。然后",
                    Urls{"https://b.com/x。然后"}},
        ExtractCase{"full-width comma right after the address", "https://a.com/视频，很好",
                    Urls{"https://a.com/视频，很好"}},
        ExtractCase{"ideographic space separates", "https://a.com/x\u3000https://b.com/y",
                    Urls{"https://a.com/x", "https://b.com/y"}},
        ExtractCase{"no-break space separates", "https://a.com/x\u00a0https://b.com/y",
                    Urls{"https://a.com/x", "https://b.com/y"}},
        ExtractCase{"trailing ! and ? go, a query stays", "wow https://a.com/x?q=1!? ok",
                    Urls{"https://a.com/x?q=1"}},
        ExtractCase{"mixed marks at both ends", ".,;https://a.com/x!.,", Urls{"https://a.com/x"}},
        ExtractCase{"exactly 10 bytes is too short", "http://a.b", Urls{}},
        ExtractCase{"11 bytes is enough", "http://a.bc", Urls{"http://a.bc"}},
        ExtractCase{"capital scheme is not taken", "HTTPS://A.COM/x Https://a.com/y", Urls{}},
        ExtractCase{"other schemes are not taken", "ftp://a.com/file mailto:x@y.z", Urls{}},
        ExtractCase{"no host is dropped", "https://:443/x http://@/y", Urls{}},
        ExtractCase{"extra slashes still name a host (URL standard)", "http:///host.com/p",
                    Urls{"http:///host.com/p"}},
        ExtractCase{"does not parse is dropped", "http://exa mple", Urls{}},
        ExtractCase{"bad port does not parse", "https://a.com:99999999/x", Urls{}},
        ExtractCase{"adjacent repeat dropped", "https://a.com https://a.com",
                    Urls{"https://a.com"}},
        ExtractCase{"A B A keeps three", "https://a.com https://b.com https://a.com",
                    Urls{"https://a.com", "https://b.com", "https://a.com"}},
        ExtractCase{"repeat separated by a non-address is adjacent in the result",
                    "https://a.com word https://a.com", Urls{"https://a.com"}},
        ExtractCase{"address kept as written, not normalised", "https://A.com/a/../b",
                    Urls{"https://A.com/a/../b"}},
        ExtractCase{"newlines and tabs", "line1\nhttps://a.com/1\thttps://b.com/2\r\n",
                    Urls{"https://a.com/1", "https://b.com/2"}},
        ExtractCase{"nothing at all", "", Urls{}},
        ExtractCase{"plain text", "没有链接的一段文字", Urls{}}),
    [](const ::testing::TestParamInfo<ExtractCase>& param) { return std::to_string(param.index); });

// Only the ends are trimmed: the space inside "a b" stays, and a full-width comma is text. Input
// made of nothing but white space gives an empty string.
TEST(UnicodeTrim, DropsWhiteSpaceOfAnyKindAtBothEnds) {
    EXPECT_EQ(trim_unicode_space(" \t\u3000https://a.com\u00a0\n"), "https://a.com");
    EXPECT_EQ(trim_unicode_space("\u2003 a b \u2029"), "a b");
    EXPECT_EQ(trim_unicode_space(" \u3000 "), "");
    EXPECT_EQ(trim_unicode_space("，x，"), "，x，");
    // A stray byte is text, not space.
    EXPECT_EQ(trim_unicode_space(" \xff "), "\xff");
}

TEST(FindUrls, KeepsTheFirstAddressesAndCountsThemAll) {
    // Repeats next to each other count once, as they are listed once.
    const std::string text = "https://a.com/1 https://a.com/1 x https://b.com/2 https://a.com/1 "
                             "https://c.com/3.";
    // The addresses in order are 1, 1, 2, 1, 3. The second 1 merges with the first, leaving 1, 2,
    // 1, 3, so the total is 4 although only the first two are returned. The later 1 counts again
    // because 2 stands between.
    const FoundUrls found = find_urls(text, 2);
    EXPECT_EQ(found.first, (std::vector<std::string>{"https://a.com/1", "https://b.com/2"}));
    EXPECT_EQ(found.total, 4u);
    // With a limit above the total, the list must equal that of extract_urls, so both functions
    // have to follow the same rules for splitting, trimming and repeats.
    EXPECT_EQ(find_urls(text, 100).first, extract_urls(text));
    EXPECT_EQ(find_urls("no address here", 2).total, 0u);
}

} // namespace
} // namespace capsulon
