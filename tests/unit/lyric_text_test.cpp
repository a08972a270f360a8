// Title clean-up, LRC reading and the line window around the sung line.
#include "lyrics/lrc_parser.h"
#include "lyrics/lyric_window.h"
#include "lyrics/search_terms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace capsulon {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

// Bracketed parts go first, each from its opening to the nearest closing bracket, so "a (b (c) d)
// e" loses "(b (c)" and keeps " d) e". An unclosed bracket takes the rest of the text. Then the
// title is cut at " - ", which needs both spaces, and trimmed, wide and no-break spaces included.
// "(Intro) - Song" therefore ends up empty. Full-width brackets are left alone.
TEST(CleanTitleForSearch, RemovesDecorations) {
    const std::vector<TextCase> cases = {
        {"Song (Live) [Remix]", "Song"},
        {"Song (Live version", "Song"},
        {"Song - Artist", "Song"},
        {"a (b (c) d) e", "a  d) e"},
        {"(Intro) - Song", ""},
        {"Song（Live）", "Song（Live）"},
        {"  Song  ", "Song"},
        {"A [x] B [y", "A  B"},
        {"Song (a) (b)", "Song"},
        {"Song ] x", "Song ] x"},
        {"Song -Artist", "Song -Artist"},
        {"\u3000Song\u00A0", "Song"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_title_for_search(c.input), c.expected) << c.input;
    }
}

// The text is cut at the first "/" or ",", whichever comes earlier, and then trimmed. A leading
// separator leaves nothing, and a full-width slash does not separate.
TEST(MainArtistForSearch, KeepsTheFirstArtist) {
    const std::vector<TextCase> cases = {
        {"A/B", "A"},
        {"X, Y", "X"},
        {"/Lead", ""},
        {" Solo ", "Solo"},
        {"A,B/C", "A"},
        {"", ""},
        {"歌手 甲／乙", "歌手 甲／乙"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(main_artist_for_search(c.input), c.expected) << c.input;
    }
}

struct LrcCase {
    std::string lrc;
    std::vector<LyricLine> expected;
};

// A fraction two characters long counts hundredths and any other length is taken as milliseconds:
// ".03" adds 30, ".5" adds 5 and ".5000" adds 5000. A sign counts towards the length, so "+5" adds
// 50. Only the first tag of a line is read, a second one stays in the text, and a lone carriage
// return ends no line. Credit lines are dropped only when they begin with the credit word in the
// expected case. The minutes 153722867280912931 fit 64 bits, but times 60 they do not.
TEST(ParseLrc, ReadsTimeTagsAndSkipsEverythingElse) {
    const std::vector<LrcCase> cases = {
        {"", {}},
        {"[00:10.00]", {}},
        {"[01:02.03]abc", {{62030, "abc"}}},
        {"[01:02]abc", {{62000, "abc"}}},
        {"[1:2.345]x", {{62345, "x"}}},
        {"[00:75.00]x", {{75000, "x"}}},
        {"[00:01.5]x", {{1005, "x"}}},
        {"[00:01.5000]x", {{6000, "x"}}},
        {"[00:01.50.9]x", {{1500, "x"}}},
        {"[+00:+01.+5]x", {{1050, "x"}}},
        {"[01:02.]abc", {}},
        {"[00:01:02]x", {}},
        {"[0 1:02.00]x", {}},
        {"[:02.00]x", {}},
        {"[-:02.00]x", {}},
        {"[+-1:02.00]x", {}},
        {"[00:02.0a]x", {}},
        {"[99999999999999999999:00.00]x", {}},
        {"[153722867280912931:00.00]x", {}},
        {"[00:02.00 x", {}},
        {"text [00:02.00]x", {}},
        {"[ti:Title]\n[ar:Artist]\n[offset:+200]\n[00:01.00]a", {{1000, "a"}}},
        {"  [00:01.00]  hello  ", {{1000, "hello"}}},
        {"[00:01.00]a\r\n[00:02.00]b\r\n", {{1000, "a"}, {2000, "b"}}},
        {"[00:01.00]a\r[00:02.00]b", {{1000, "a\r[00:02.00]b"}}},
        {"[00:12.00][00:24.00]text", {{12000, "[00:24.00]text"}}},
        {"[00:00.50]作词 : X\n[00:01.00]Composed by Y", {}},
        {"[00:01.00]composed by Y", {{1000, "composed by Y"}}},
        {"[00:01.00]编曲：Z\n[00:01.00]歌词 作曲", {{1000, "歌词 作曲"}}},
        {"[-1:00.00]x\n[00:00.00]y", {{-60000, "x"}, {0, "y"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_lrc(c.lrc), c.expected) << c.lrc;
    }
}

TEST(ParseLrc, SortsByTimeKeepingTheOrderOfEqualTimes) {
    // Three lines share 1000 ms, one of them written with three fraction digits, and they must
    // keep their order in the text. The negative time sorts before them all.
    const auto lines = parse_lrc("[00:03.00]c\n"
                                 "[00:01.00]first at one\n"
                                 "[-1:00.00]negative\n"
                                 "[00:01.00]second at one\n"
                                 "[00:02.00]b\n"
                                 "[00:01.000]third at one\n");
    const std::vector<LyricLine> expected = {
        {-60000, "negative"},
        {1000, "first at one"},
        {1000, "second at one"},
        {1000, "third at one"},
        {2000, "b"},
        {3000, "c"},
    };
    EXPECT_EQ(lines, expected);
}

TEST(ParseLrc, TakesTheLargestTimesThatFit) {
    const auto max = std::numeric_limits<std::int64_t>::max();
    // The 19-digit fraction counts as plain milliseconds, so zero plus the maximum just fits. In
    // the other tag the minus sits on the seconds and gives -1000.
    const auto lines = parse_lrc("[0:0." + std::to_string(max) + "]end\n[-0:-1.00]before");
    const std::vector<LyricLine> expected = {{-1000, "before"}, {max, "end"}};
    EXPECT_EQ(lines, expected);
}

// Line i starts at i seconds, so a position divided by 1000 gives the expected current line.
std::vector<LyricLine> numbered_lines(int count) {
    std::vector<LyricLine> lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back({i * 1000, "line " + std::to_string(i)});
    }
    return lines;
}

struct WindowCase {
    std::int64_t position_ms;
    std::vector<LyricDisplayLine> expected;
};

TEST(LyricWindow, ShowsTwoLinesAroundTheCurrentOne) {
    const auto lines = numbered_lines(10);
    const std::vector<WindowCase> cases = {
        {-1, {}},
        {0, {{"line 0", true}, {"line 1", false}, {"line 2", false}}},
        {999, {{"line 0", true}, {"line 1", false}, {"line 2", false}}},
        {1000, {{"line 0", false}, {"line 1", true}, {"line 2", false}, {"line 3", false}}},
        {5500,
         {{"line 3", false},
          {"line 4", false},
          {"line 5", true},
          {"line 6", false},
          {"line 7", false}}},
        {9000, {{"line 7", false}, {"line 8", false}, {"line 9", true}}},
        {std::numeric_limits<std::int64_t>::max(),
         {{"line 7", false}, {"line 8", false}, {"line 9", true}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lyric_window(lines, c.position_ms), c.expected) << c.position_ms;
    }
}

TEST(LyricWindow, LastOfEqualTimesIsCurrent) {
    const auto lines = parse_lrc("[00:01.00]a\n[00:02.00]b\n[00:02.00]c\n[00:03.00]d");
    // At 2000 both b and c have started and the later one, c, is current. One millisecond earlier
    // a is current, and d lies outside the two lines after it.
    const std::vector<LyricDisplayLine> at_two = {
        {"a", false}, {"b", false}, {"c", true}, {"d", false}};
    EXPECT_EQ(lyric_window(lines, 2000), at_two);
    const std::vector<LyricDisplayLine> before_two = {{"a", true}, {"b", false}, {"c", false}};
    EXPECT_EQ(lyric_window(lines, 1999), before_two);
}

TEST(LyricWindow, EmptyWithoutLines) {
    EXPECT_TRUE(lyric_window({}, 0).empty());
    // One millisecond before the only line there is nothing to show, negative times included.
    EXPECT_TRUE(lyric_window({{-5000, "early"}}, -5001).empty());
    const std::vector<LyricDisplayLine> one = {{"early", true}};
    EXPECT_EQ(lyric_window({{-5000, "early"}}, -5000), one);
}

TEST(LyricLinesToJson, OneObjectPerLineInOrder) {
    // Keys come out in alphabetical order, markup characters stay unescaped and an empty line
    // keeps its object.
    EXPECT_EQ(to_json_text(lyric_lines_to_json({{"a", false}, {"<b>", true}, {"", false}})),
              R"([{"is_current":false,"text":"a"},{"is_current":true,"text":"<b>"},)"
              R"({"is_current":false,"text":""}])");
    EXPECT_EQ(to_json_text(lyric_lines_to_json({})), "[]");
}

} // namespace
} // namespace capsulon
