// Choosing the session and merging it with the player's window title.
#include "fakes/fake_media_sessions.h"
#include "media/current_track.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace capsulon {
namespace {

// Builds a session entry with a fixed length of 200000 ms, leaving the artist, cover, album and
// the remaining fields at their defaults. That length works as a marker in the tests below: an
// expected duration of 200000 came from the session, while 0 means the session's length was not
// used.
MediaSessionEntry session(std::string id, std::string app_id, std::string title, bool playing,
                          std::int64_t position_ms = 0) {
    MediaSessionEntry entry;
    entry.id = std::move(id);
    entry.app_id = std::move(app_id);
    entry.title = std::move(title);
    entry.playing = playing;
    entry.position_ms = position_ms;
    entry.duration_ms = 200000;
    return entry;
}

// Stands in for the desktop's window list and counts how it is used. Both counters only go up, so
// a test can tell whether a lookup scanned the windows or let them rest.
struct FixedWindows final : PlayerWindowTitles {
    std::vector<std::string> titles;
    int scans = 0;
    int rests = 0;
    std::vector<std::string> player_titles() override {
        ++scans;
        return titles;
    }
    void rest() override { ++rests; }
};

// The sums can be read from the rows: playing gives 100 and text gives 20, so a playing session
// with a title has 120 and a paused one 20. A blank title counts as no text, and a paused session
// without text gets no score at all rather than 0, so it cannot be chosen.
TEST(SessionScore, TextPlayStateKnownPlayerAndCurrentApp) {
    EXPECT_EQ(session_score(session("a", "firefox", "Song", true), std::nullopt), 120);
    EXPECT_EQ(session_score(session("a", "firefox", "Song", false), std::nullopt), 20);
    EXPECT_EQ(session_score(session("a", "firefox", "", true), std::nullopt), 100);
    EXPECT_EQ(session_score(session("a", "firefox", " ", false), std::nullopt), std::nullopt);
    // Being a known player and being the current app add 50 together: 100 for playing plus 50 is
    // 150, with nothing for the empty title.
    EXPECT_EQ(session_score(session("a", "spotify", "", true), std::string("spotify")), 150);
}

// By the sums of the score test this is 150 against 120, so the session without a title wins
// although it also comes later in the list.
TEST(FindMediaSession, KnownCurrentPlayerWithoutTextBeatsAnUnknownOneWithText) {
    MediaSessionList list;
    list.sessions = {session("web", "firefox", "Song", true),
                     session("ncm", "cloudmusic", "", true)};
    list.current_app_id = "cloudmusic";
    EXPECT_EQ(find_media_session(list)->id, "ncm");
}

// The paused session has 20 for its title plus a known-player bonus, which stays below the 100
// that playing alone gives. No bonus may grow so large that a paused player hides one that is
// playing.
TEST(FindMediaSession, PausedKnownPlayerLosesToPlayingUnknownWithoutText) {
    MediaSessionList list;
    list.sessions = {session("ncm", "cloudmusic", "Song", false),
                     session("web", "firefox", "", true)};
    EXPECT_EQ(find_media_session(list)->id, "web");
}

// The bonus goes by app id, so both chromium sessions rise equally above the firefox one, which is
// first in the list and would win if all three were level. Between the two equal scores, list
// order decides.
TEST(FindMediaSession, BothSessionsOfTheCurrentAppGetTheBonusAndTheEarlierWinsTheTie) {
    MediaSessionList list;
    list.sessions = {session("other", "firefox", "X", true), session("one", "chromium", "A", true),
                     session("two", "chromium", "B", true)};
    list.current_app_id = "chromium";
    EXPECT_EQ(find_media_session(list)->id, "one");
}

// Both entries share the app id "mpv" and score the same, so list order would pick the older one.
// The current instance id has to be compared before that order, but only among equal scores.
TEST(FindMediaSession, OfTwoInstancesOfTheCurrentAppTheCurrentInstanceWinsTheTie) {
    MediaSessionList list;
    list.sessions = {session("mpv", "mpv", "Older", true),
                     session("mpv.instance7", "mpv", "Newer", true)};
    list.current_app_id = "mpv";
    list.current_id = "mpv.instance7";
    EXPECT_EQ(find_media_session(list)->id, "mpv.instance7");
    // A higher score still beats the current instance.
    list.sessions[1].playing = false;
    list.current_id = "mpv.instance7";
    EXPECT_EQ(find_media_session(list)->id, "mpv");
}

// Pins down when the window scan is needed. An artist alone is enough text to avoid it, and so is
// a paused session with text; a playing session can be chosen and still need the scan because its
// title is blank.
TEST(CurrentMediaInfo, TheWindowsAreReadOnlyWhenNoSessionGivesTheTrack) {
    struct Case {
        const char* name;
        std::vector<MediaSessionEntry> sessions;
        int scans;
    };
    const std::vector<Case> cases = {
        {"a playing session with a title", {session("web", "firefox", "Song", true)}, 0},
        {"a paused session with only an artist",
         {[] {
             MediaSessionEntry entry = session("web", "firefox", "", false);
             entry.artist = "Band";
             return entry;
         }()},
         0},
        {"no session", {}, 1},
        {"a playing session without text", {session("ncm", "cloudmusic", " ", true)}, 1},
        {"only a paused session without text", {session("ncm", "cloudmusic", "", false)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMediaSessions sessions;
        MediaSessionList list;
        list.sessions = c.sessions;
        sessions.set(list);
        FixedWindows windows;
        windows.titles = {"Window song - Window band"};
        // Three rounds show that the decision is taken again on each call: the counts must grow by
        // the same step, with no scan skipped because an earlier one gave a result.
        for (int tick = 0; tick < 3; ++tick) {
            (void)current_media_info(sessions, windows);
        }
        // Each call does exactly one of the two, scan or rest, so the counters add up to 3. With a
        // session that has a title they end at 0 and 3, without one at 3 and 0.
        EXPECT_EQ(windows.scans, 3 * c.scans);
        EXPECT_EQ(windows.rests, 3 * (1 - c.scans));
    }
}

TEST(FindMediaSession, PausedSessionWithoutTextIsIgnored) {
    MediaSessionList list;
    list.sessions = {session("idle", "spotify", "", false)};
    EXPECT_EQ(find_media_session(list), std::nullopt);
}

// The two sources are mixed: title and artist come from the window, position and play state from
// the session. The player's own name at the end of the window title is dropped, and the length
// becomes 0 instead of the session's 200000.
TEST(CurrentMediaInfo, KnownPlayerWithoutTextTakesWindowTextAndSessionPosition) {
    FakeMediaSessions sessions;
    MediaSessionList list;
    list.sessions = {session("ncm", "cloudmusic", "", true, 4321)};
    sessions.set(list);
    FixedWindows windows;
    windows.titles = {"Song - Band - 网易云音乐"};
    EXPECT_EQ(current_media_info(sessions, windows), (MediaInfo{"Song", "Band", 0, 4321, true}));

    // With no window title left, the session still yields a track with empty text, and now its own
    // length is kept.
    windows.titles.clear();
    EXPECT_EQ(current_media_info(sessions, windows), (MediaInfo{"", "", 200000, 4321, true}));
}

// A player that is not known may have nothing to do with the window title, so its position of 999
// must not leak into the result, which shows 0.
TEST(CurrentMediaInfo, UnknownPlayerWithoutTextLeavesTheWindowTrackUnchanged) {
    FakeMediaSessions sessions;
    MediaSessionList list;
    list.sessions = {session("web", "firefox", "", true, 999)};
    sessions.set(list);
    FixedWindows windows;
    windows.titles = {"Song - Band"};
    EXPECT_EQ(current_media_info(sessions, windows), (MediaInfo{"Song", "Band", 0, 0, true}));
}

// The session is paused, yet its text is enough for all fields to come from it, including the play
// state, which stays false.
TEST(CurrentMediaInfo, SessionWithTextWinsOverTheWindow) {
    FakeMediaSessions sessions;
    MediaSessionList list;
    MediaSessionEntry paused = session("ncm", "cloudmusic", "Session Song", false, 1234);
    paused.artist = "Session Band";
    list.sessions = {paused};
    sessions.set(list);
    FixedWindows windows;
    windows.titles = {"Window Song - Band"};
    EXPECT_EQ(current_media_info(sessions, windows),
              (MediaInfo{"Session Song", "Session Band", 200000, 1234, false}));
}

// The older session is listed first but is paused, so the result shows that id, cover, album,
// track id and address are all taken from the entry that won, not from the first one.
TEST(CurrentFollowedTrack, CarriesTheChosenSessionsIdCoverAndAlbum) {
    FakeMediaSessions sessions;
    MediaSessionList list;
    MediaSessionEntry older = session("older", "mpv", "Older", false);
    older.cover_url = "file:///older.png";
    MediaSessionEntry chosen = session("chosen", "mpv", "Song", true, 1234);
    chosen.cover_url = "file:///song.png";
    chosen.album = "Album";
    chosen.track_id = "/track/7";
    chosen.url = "file:///music/song.flac";
    list.sessions = {older, chosen};
    sessions.set(list);
    FixedWindows windows;
    EXPECT_EQ(current_followed_track(sessions, windows),
              (FollowedTrack{MediaInfo{"Song", "", 200000, 1234, true}, "chosen",
                             CoverName{"file:///song.png", ""}, "Album", "/track/7",
                             "file:///music/song.flac"}));
    // A track known only from the player's window has neither.
    sessions.set({});
    windows.titles = {"Song - Band"};
    EXPECT_EQ(current_followed_track(sessions, windows),
              (FollowedTrack{MediaInfo{"Song", "Band", 0, 0, true}, "", {}, "", "", ""}));

    // Only a session that is still there with a title or an artist offers a track.
    EXPECT_TRUE(session_offers_track(list, "older"));
    EXPECT_FALSE(session_offers_track(list, "gone"));
    // The id is present again but the entry has lost its title, so being in the list is not
    // enough.
    list.sessions = {session("older", "mpv", "", false)};
    EXPECT_FALSE(session_offers_track(list, "older"));
}

// The limit itself is still a valid length; one millisecond more, or a negative value, becomes 0,
// which stands for unknown. The track itself is kept in every row.
TEST(CurrentMediaInfo, ALengthNoTrackCanHaveIsUnknown) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {200000, 200000},
        {max_track_length_ms, max_track_length_ms},
        {max_track_length_ms + 1, 0},
        {INT64_MAX / 1000, 0}, // 2^63 - 1 microseconds
        {INT64_MAX, 0},
        {-1, 0},
    };
    for (const auto& [reported, shown] : cases) {
        MediaSessionEntry playing = session("mpv", "mpv", "Song", true, 1000);
        playing.duration_ms = reported;
        EXPECT_EQ(merge_current_track(std::nullopt, playing)->duration_ms, shown) << reported;
    }
}

// A paused session without text is no candidate, and there is no window title to fall back on.
TEST(CurrentMediaInfo, NothingAnywhereIsNoTrack) {
    FakeMediaSessions sessions;
    MediaSessionList list;
    list.sessions = {session("idle", "vlc", "", false)};
    sessions.set(list);
    FixedWindows windows;
    EXPECT_EQ(current_media_info(sessions, windows), std::nullopt);
    // A title made up of nothing but the player's name has no song in it, so it must not turn into
    // a track with that name.
    windows.titles = {"网易云音乐"};
    EXPECT_EQ(current_media_info(sessions, windows), std::nullopt);
}

} // namespace
} // namespace capsulon
