// Reading the track out of the music player's window titles.
#include "media/player_title.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace capsulon {
namespace {

// One row of the table: the window titles in the order they are looked at, and the track expected
// from them, or nullopt when none of them names a track.
struct TitleCase {
    const char* name;
    std::vector<std::string> titles;
    std::optional<MediaInfo> expected;
};

MediaInfo window_track(std::string title, std::string artist) {
    return MediaInfo{std::move(title), std::move(artist), 0, 0, true};
}

// GoogleTest finds this function through the namespace of TitleCase, so both must stay in the same
// one. It keeps failure output down to the row's name.
void PrintTo(const TitleCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowTrackTest : public testing::TestWithParam<TitleCase> {};

TEST_P(WindowTrackTest, BestTitleGivesTheTrack) {
    EXPECT_EQ(window_track_from_titles(GetParam().titles), GetParam().expected);
}

// The player's name has to go before the split. In the first row the suffix is removed, leaving a
// title and an artist around one hyphen; splitting first would leave the player's name inside the
// artist.
INSTANTIATE_TEST_SUITE_P(
    Titles, WindowTrackTest,
    testing::Values(
        TitleCase{"SuffixGoesFirstThenFirstHyphenSplits",
                  {"晴天 - 周杰伦 - 网易云音乐"},
                  window_track("晴天", "周杰伦")},
        TitleCase{"RepeatedEnglishSuffixGoesEntirely",
                  {"Song - Netease Cloud Music - Netease Cloud Music"},
                  window_track("Song", "")},
        TitleCase{"EmDashWithPlayerNameKeepsNoArtist",
                  {"Song \u2014 网易云音乐"},
                  window_track("Song", "")},
        TitleCase{"EnDashSplits", {"Song \u2013 Band"}, window_track("Song", "Band")},
        TitleCase{"SlashSplitsWhenNoDash", {"Song / Band"}, window_track("Song", "Band")},
        TitleCase{"NoSeparatorIsAllTitle", {"  Lonely Song  "}, window_track("Lonely Song", "")},
        TitleCase{"OnlyChinesePlayerName", {"网易云音乐"}, std::nullopt},
        TitleCase{"OnlyEnglishPlayerName", {"Netease Cloud Music"}, std::nullopt},
        TitleCase{"OnlyCloudMusic", {"CloudMusic"}, std::nullopt},
        TitleCase{"OnlyLowerCloudMusic", {"cloudmusic"}, std::nullopt},
        TitleCase{"NoWindows", {}, std::nullopt},
        TitleCase{"BlankTitlesArePassedOver", {"   ", "Song - Band"}, window_track("Song", "Band")},
        TitleCase{
            "GenericLosesToATrack", {"网易云音乐", "Song - Band"}, window_track("Song", "Band")},
        TitleCase{"MediaPlayerTitleLosesToEqualTitle",
                  {"MediaPlayer - Band", "Song - Band"},
                  window_track("Song", "Band")},
        TitleCase{"EqualScoresFirstWins", {"One - A", "Two - B"}, window_track("One", "A")}),
    [](const testing::TestParamInfo<TitleCase>& param_info) {
        // GoogleTest accepts only letters, digits and underscores here and needs each name to be
        // unique, which limits how a new row may be named.
        return std::string(param_info.param.name);
    });

TEST(WindowTitleScore, EightyCharactersEarnTheLengthPointsButNotEightyOne) {
    const std::string eighty(80, 'x');
    const std::string eighty_one(81, 'x');
    // Not generic (30) + no "MediaPlayer" (20), no separator.
    EXPECT_EQ(window_title_score(eighty), 60);
    // The eighty-first character costs the 10 length points, so 60 drops to 50.
    EXPECT_EQ(window_title_score(eighty_one), 50);
    // A single character is too short for the length points as well: 30 + 20 = 50.
    EXPECT_EQ(window_title_score("x"), 50);
}

TEST(WindowTitleScore, CountsCharactersNotBytes) {
    std::string chinese;
    for (int i = 0; i < 80; ++i) {
        chinese += "歌"; // three bytes each
    }
    // These 80 characters take 240 bytes, so a limit counted in bytes would already have refused
    // the length points.
    EXPECT_EQ(window_title_score(chinese), 60);
    EXPECT_EQ(window_title_score(chinese + "歌"), 50);
}

TEST(WindowTitleScore, AddsEveryPart) {
    // A separator adds 40: 30 + 20 + 10 + 40 = 100. Naming MediaPlayer loses 20 of that, and a
    // generic title without a separator keeps only 20 + 10 = 30.
    EXPECT_EQ(window_title_score("Song - Band"), 100);
    EXPECT_EQ(window_title_score("MediaPlayer - Band"), 80);
    EXPECT_EQ(window_title_score("网易云音乐"), 30);
}

TEST(SplitMediaTitle, TriesSeparatorsInOrderAndOnlyTheirFirstOccurrence) {
    EXPECT_EQ(split_media_title("A - B - C"), (std::pair<std::string, std::string>{"A", "B - C"}));
    // " - " gives an empty side, so the em dash is tried next.
    EXPECT_EQ(split_media_title(" - X \u2014 Y"),
              (std::pair<std::string, std::string>{"- X", "Y"}));
    // The right side is empty and no other separator is present, so there is no split at all
    // rather than a title with an empty artist.
    EXPECT_EQ(split_media_title("A - "), std::nullopt);
    // A hyphen without spaces around it belongs to the word.
    EXPECT_EQ(split_media_title("A-B"), std::nullopt);
}

TEST(PlayerVocabulary, KnownPlayerAppsIgnoreCase) {
    // Accepted forms range from bare names to an .exe, a dotted id and a .desktop name, in mixed
    // case.
    for (const char* app : {"Spotify", "cloudmusic.exe", "org.vlc", "music.163.desktop", "AIMP",
                            "qqmusic", "KuGou", "kuwo", "foobar2000", "netease-player"}) {
        EXPECT_TRUE(is_known_player_app(app)) << app;
    }
    for (const char* app : {"", "firefox", "chromium", "rhythmbox"}) {
        EXPECT_FALSE(is_known_player_app(app)) << app;
    }
}

TEST(PlayerVocabulary, PlayerProcessPaths) {
    EXPECT_TRUE(is_player_process_path("C:\\Program Files\\NetEase\\CloudMusic\\cloudmusic.exe"));
    EXPECT_TRUE(is_player_process_path("/opt/netease/netease-cloud-music/netease-cloud-music"));
    EXPECT_TRUE(is_player_process_path("/home/u/.wine/drive_c/CloudMusic/CLOUDMUSIC.EXE"));
    // An app called org.vlc passes the test above, yet a vlc path fails here. The path check is
    // the narrower of the two, so one cannot replace the other.
    EXPECT_FALSE(is_player_process_path("/usr/bin/vlc"));
}

TEST(PlayerVocabulary, GenericTitlesAreTrimmedButKeepTheirCase) {
    EXPECT_TRUE(is_generic_player_title("  网易云音乐 "));
    EXPECT_TRUE(is_generic_player_title(""));
    // Unlike app names, titles are compared with their case: CloudMusic and cloudmusic are
    // generic, while CLOUDMUSIC could be a track.
    EXPECT_FALSE(is_generic_player_title("CLOUDMUSIC"));
}

} // namespace
} // namespace capsulon
