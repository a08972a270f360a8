/*
 * Checks when a handler takes an address: it must be enabled, name a program and have a pattern
 * that is found somewhere in the address. The table covers anchors, letter case and patterns that
 * do not compile, and a separate test covers patterns that are costly for backtracking engines.
 */
#include "links/link_matching.h"

#include <gtest/gtest.h>

#include <string>

namespace capsulon {
namespace {

struct MatchCase {
    const char* label;
    LinkHandler handler;
    std::string address;
    bool matches;
};

// The defaults satisfy the two conditions besides the pattern, so a case that passes only a
// pattern tests nothing else.
LinkHandler handler_with(std::string pattern, bool enabled = true,
                         std::string app_path = "/usr/bin/handler") {
    return {"id", "name", std::move(pattern), std::move(app_path), enabled};
}

class LinkMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(LinkMatching, FollowsTheRules) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(link_handler_matches(c.handler, c.address), c.matches) << c.label;
}

// A pattern that RE2 cannot compile, such as an unclosed bracket or a backreference, counts as no
// match and raises no error. The empty pattern matches any address, which lets the disabled and
// no-program cases show that those conditions alone refuse. Tests are named by index because the
// labels contain spaces, which test names cannot hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkMatching,
    ::testing::Values(
        MatchCase{"unanchored piece in the middle", handler_with("/s/"), "https://a.com/s/Ab1",
                  true},
        MatchCase{"caret anchors at the start", handler_with("^/s/"), "https://a.com/s/Ab1", false},
        MatchCase{"caret with the scheme", handler_with("^https://a\\.com"), "https://a.com/x",
                  true},
        MatchCase{"dollar anchors at the end", handler_with("\\.pdf$"), "https://a.com/x.pdf?y",
                  false},
        MatchCase{"case-sensitive", handler_with("Share"), "https://a.com/share", false},
        MatchCase{"empty pattern matches everything", handler_with(""), "https://any.org/", true},
        MatchCase{"disabled never matches", handler_with("", false), "https://any.org/", false},
        MatchCase{"no program never matches", handler_with("", true, ""), "https://any.org/",
                  false},
        MatchCase{"unclosed bracket is no match", handler_with("[a-z"), "https://a.com/", false},
        MatchCase{"backreference does not compile here", handler_with("(a)\\1"), "https://aa.com/",
                  false},
        MatchCase{"default entry never matches",
                  LinkHandler{"quark-default", "夸克网盘",
                              "https://pan\\.quark\\.cn/s/[a-zA-Z0-9]+", "", false},
                  "https://pan.quark.cn/s/abc123", false},
        MatchCase{"share link pattern", handler_with("https://pan\\.quark\\.cn/s/[a-zA-Z0-9]+"),
                  "https://pan.quark.cn/s/abc123", true},
        MatchCase{"non-ASCII text in pattern and address", handler_with("视频/\\d+"),
                  "https://a.com/视频/42", true}),
    [](const ::testing::TestParamInfo<MatchCase>& param) { return std::to_string(param.index); });

TEST(LinkMatchingLinearTime, ACatastrophicPatternStillAnswers) {
    // A backtracking engine needs about 2^40 steps for this; RE2 answers at once.
    const std::string address = "https://a.com/" + std::string(40, 'a') + "!";
    // The run of a's can be split among the nested repeats in very many ways, yet the "!" after it
    // keeps $ from holding.
    EXPECT_FALSE(link_handler_matches(handler_with("^https://a\\.com/(a+)+$"), address));
    // The address contains no b, so every split of the run has to fail.
    EXPECT_FALSE(link_handler_matches(handler_with("(a|aa)+b"), address));
    // The same nested repeat succeeds once the pattern accounts for the "!".
    EXPECT_TRUE(link_handler_matches(handler_with("(a+)+!$"), address));
}

} // namespace
} // namespace capsulon
