// The media loop's ticks in virtual time: which events a sequence of track
// readings and lyric results produces.
#include "fakes/fake_clock.h"
#include "fakes/recording_event_sink.h"
#include "media/media_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace capsulon {
namespace {

using Lookup = std::tuple<std::string, std::string, std::uint64_t>;

RecordedEvent event(std::string name, std::string payload) {
    return {std::move(name), std::move(payload)};
}

// A playing track whose length is fixed at 200000 ms, the duration_ms found in the expected
// payloads.
MediaInfo playing(std::int64_t position_ms = 0, std::string title = "Song",
                  std::string artist = "Band") {
    return MediaInfo{std::move(title), std::move(artist), 200000, position_ms, true};
}

MediaInfo paused(std::int64_t position_ms = 0) {
    MediaInfo track = playing(position_ms);
    track.playing = false;
    return track;
}

// "lyric-update" placeholder text for "Song" by "Band".
std::string placeholder(std::int64_t position_ms) {
    // The expected payloads are compared as text, so keys stand in alphabetical order here.
    return R"({"artist":"Band","duration_ms":200000,"position_ms":)" + std::to_string(position_ms) +
           R"(,"text":"♪","title":"Song"})";
}

// Like the placeholder, but with a null text: sent when there are no words to wait for.
std::string no_text(std::int64_t position_ms) {
    return R"({"artist":"Band","duration_ms":200000,"position_ms":)" + std::to_string(position_ms) +
           R"(,"text":null,"title":"Song"})";
}

const std::string song_changed =
    R"({"artist":"Band","duration_ms":200000,"thumbnail":null,"title":"Song"})";

// Drives single ticks against fakes. State lives on between ticks, as it does in the running loop,
// so each test is a story of readings and the events they cause. Cover reads are taken to finish
// at once, which makes page_cover the cover the pages hold after a tick.
class MediaLoopTest : public testing::Test {
  protected:
    void tick() { media_loop_tick(deps, state); }
    // Sets what the next read returns and ticks once. The reading stays for later plain ticks.
    void tick_with(std::optional<MediaInfo> next) {
        track = std::move(next);
        tick();
    }
    // Returns the events since the last call and clears them, so an empty result means that
    // nothing new was sent.
    std::vector<RecordedEvent> take() {
        auto taken = events.events();
        events.clear();
        return taken;
    }
    // Puts a finished lookup into the slot. It counts only if for_generation equals the current
    // generation, which is 1 after the first new track.
    void store_result(std::vector<LyricLine> lines, std::uint64_t for_generation,
                      bool not_found = false) {
        slot->set(LyricFetchResult{std::move(lines), for_generation, not_found});
    }

    RecordingEventSink events;
    Cell<std::string> mode = make_cell<std::string>("lyric");
    Flag present = make_flag();
    Counter generation = make_counter();
    LyricFetchSlot slot = make_lyric_fetch_slot();
    std::optional<MediaInfo> track;
    // Who reports the track read, with which cover, album, track id and address.
    std::string player = "player-1";
    std::string cover = "file:///covers/song.png";
    std::string cover_version;
    std::string album;
    std::string track_id;
    std::string url;
    // Players still there with a track of their own.
    std::set<std::string> players_with_tracks{"player-1"};
    int reads = 0;
    int presence_checks = 0;
    int thumbnails = 0;
    std::vector<std::string> covers_read;
    int drops = 0;
    // The cover the pages show, reads taken to arrive at once; no url: none.
    CoverName page_cover;
    std::vector<std::string> carried; // the data URLs that new tracks went out with
    std::vector<Lookup> lookups;
    // Filled by position, and it must stay below the members it is given. Members are initialised
    // in the order of declaration, so mode, present, generation and slot have to exist already.
    MediaLoopDeps deps{
        mode,
        present,
        generation,
        slot,
        events,
        [this]() -> std::optional<FollowedTrack> {
            // Counted before the track is looked at, so reads that find nothing are counted too.
            ++reads;
            if (!track) {
                return std::nullopt;
            }
            return FollowedTrack{*track, player,   CoverName{cover, cover_version},
                                 album,  track_id, url};
        },
        [this](const std::string& id) {
            ++presence_checks;
            return players_with_tracks.contains(id);
        },
        [this](const CoverName& read) {
            ++thumbnails;
            covers_read.push_back(read.url);
            // The read counts as finished here, and the page has the cover from this moment on.
            page_cover = read;
        },
        [this] { ++drops; },
        [this](const CoverName& keep,
               const std::function<void(const std::optional<std::string>&)>& announce) {
            ++drops;
            // Two empty names would compare equal, so the first condition keeps "no cover" from
            // being carried over as if it were one.
            if (!keep.url.empty() && keep == page_cover) {
                carried.push_back("data:" + keep.url);
                // The announcement is made inside this call in both branches, with the kept cover
                // or with none.
                announce(carried.back());
                return true;
            }
            // Cleared before the announcement, because a new track without a kept cover starts
            // with none on the page.
            page_cover = {};
            announce(std::nullopt);
            return false;
        },
        [this](const std::string& title, const std::string& artist, std::uint64_t number) {
            // The number is the generation at the time of the lookup, and the result has to carry
            // it back.
            lookups.emplace_back(title, artist, number);
        }};
    MediaLoopState state;
};

TEST_F(MediaLoopTest, StartingPausedSetsPresenceButSendsNothingUntilItPlays) {
    // A paused track at the start makes a track present, but the page is not told of it and no
    // cover is read.
    tick_with(paused());
    tick();
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(present->load());
    EXPECT_EQ(thumbnails, 0);

    tick_with(playing(10));
    // The order matters to the page: play state, then the track, then its lyric text.
    EXPECT_EQ(take(),
              (std::vector{event("playback-state", "true"), event("media-changed", song_changed),
                           event("lyric-update", placeholder(10))}));
    EXPECT_EQ(thumbnails, 1);
    EXPECT_EQ(lookups, (std::vector{Lookup{"Song", "Band", 1}}));
    EXPECT_EQ(generation->load(), 1u);
}

TEST_F(MediaLoopTest, PauseIsAnnouncedOnceAndResumingSendsOnlyThePlayState) {
    tick_with(playing(10));
    take();
    tick_with(paused(20));
    // The pause is told once, the play state first. Further ticks on the paused track add nothing.
    EXPECT_EQ(take(), (std::vector{event("playback-state", "false"),
                                   event("media-paused", R"({"artist":"Band","title":"Song"})")}));
    tick();
    tick();
    EXPECT_TRUE(take().empty());

    // The lyric key is remembered across the pause: no placeholder again.
    tick_with(playing(30));
    EXPECT_EQ(take(), (std::vector{event("playback-state", "true")}));
    EXPECT_EQ(thumbnails, 1);
    EXPECT_EQ(lookups.size(), 1u);
}

TEST_F(MediaLoopTest, TrackGoingAwaySendsNullOnceAndTheSameTrackIsAnnouncedAgain) {
    tick_with(playing(10));
    take();
    tick_with(std::nullopt);
    // Losing the track sends a single null update, with no separate play state.
    EXPECT_EQ(take(), (std::vector{event("lyric-update", "null")}));
    EXPECT_FALSE(present->load());
    tick();
    EXPECT_TRUE(take().empty());

    // Its cover is still on the page, which keeps it.
    tick_with(playing(40));
    EXPECT_EQ(
        take(),
        (std::vector{
            event("playback-state", "true"),
            event(
                "media-changed",
                R"({"artist":"Band","duration_ms":200000,"thumbnail":"data:file:///covers/song.png","title":"Song"})"),
            event("lyric-update", placeholder(40))}));
    EXPECT_TRUE(present->load());
    EXPECT_EQ(thumbnails, 1);
    // The track counts as new after the gap, so it gets a new generation and a second lookup,
    // although title and artist are the same.
    EXPECT_EQ(lookups, (std::vector{Lookup{"Song", "Band", 1}, Lookup{"Song", "Band", 2}}));
}

// A track whose player has left is never shown: the page lets go of it, or
// shows the remaining player's track instead.
struct GoneCase {
    const char* name;
    bool played_before_pause;   // the shown track played before it was paused
    bool other_player_remains;  // another player's paused track is read afterwards
    bool other_was_read_before; // ... and was already read while the shown one stayed
};

class MediaLoopGoneTest : public MediaLoopTest, public testing::WithParamInterface<GoneCase> {};

TEST_P(MediaLoopGoneTest, TrackOfAPlayerThatLeftIsNotShown) {
    const GoneCase& c = GetParam();
    // Info mode starts no lyric lookup, so the events concern the track and its state.
    mode->set("info");
    const MediaInfo shown = paused(30);
    MediaInfo other = playing(5, "Other", "Crew");
    other.playing = false;
    if (c.played_before_pause) {
        tick_with(playing(10));
    }
    // When the track has not played before, this is its first reading, and the page has not been
    // told of it.
    tick_with(shown);
    if (c.other_was_read_before) {
        // The shown player is still there, merely paused: its track stays.
        players_with_tracks.insert("player-2");
        player = "player-2";
        cover = "file:///covers/other.png";
        // Reading another player's paused track twice must not replace the shown one while that
        // one's player is still there.
        tick_with(other);
        tick_with(other);
    }
    const auto before = take();
    // Only a track that has played was announced, and the other player's track must not add an
    // announcement of its own.
    EXPECT_EQ(std::count_if(before.begin(), before.end(),
                            [](const RecordedEvent& e) { return e.name == "media-changed"; }),
              c.played_before_pause ? 1 : 0);

    // From here on the presence check answers no for the shown player, which makes its track
    // replaceable.
    players_with_tracks.erase("player-1");
    if (c.other_player_remains) {
        players_with_tracks.insert("player-2");
        player = "player-2";
        cover = "file:///covers/other.png";
        tick_with(other);
    } else {
        tick_with(std::nullopt);
    }
    const auto sent = take();
    if (!c.played_before_pause && !c.other_player_remains) {
        // The page was never told of the track: nothing to take back.
        EXPECT_TRUE(sent.empty());
    } else if (c.other_player_remains) {
        // Nothing but the new track goes out: the play state is already false. Its thumbnail is
        // null because the shown cover belongs to the other track.
        EXPECT_EQ(
            sent,
            (std::vector{event(
                "media-changed",
                R"({"artist":"Crew","duration_ms":200000,"thumbnail":null,"title":"Other"})")}));
        EXPECT_EQ(covers_read.back(), "file:///covers/other.png");
    } else {
        // The page knew the track and no other is left, so it is told to let go.
        EXPECT_EQ(sent, (std::vector{event("lyric-update", "null")}));
    }
    EXPECT_EQ(present->load(), c.other_player_remains);
    tick();
    EXPECT_TRUE(take().empty()) << "told once";

    // The track that remains plays: it was announced already, only its state follows.
    if (c.other_player_remains && c.played_before_pause) {
        other.playing = true;
        tick_with(other);
        const auto resumed = take();
        ASSERT_FALSE(resumed.empty());
        // Playing brings the play state first and no second media-changed, since the paused track
        // was announced when it took over.
        EXPECT_EQ(resumed[0], event("playback-state", "true"));
        EXPECT_TRUE(std::none_of(resumed.begin(), resumed.end(),
                                 [](const RecordedEvent& e) { return e.name == "media-changed"; }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaLoopGoneTest,
    testing::Values(GoneCase{"PausedThenQuit", true, false, false},
                    GoneCase{"StartedPausedThenQuit", false, false, false},
                    GoneCase{"PausedOneQuitsTheOtherRemainsPaused", true, true, false},
                    GoneCase{"PausedShownOneQuitsAfterTheOtherWasPausedToo", true, true, true}),
    [](const testing::TestParamInfo<GoneCase>& param_info) {
        return std::string(param_info.param.name);
    });

TEST_F(MediaLoopTest, TheSameTrackFromThePlayerThatRemainsStaysWithoutAnnouncement) {
    tick_with(paused());
    tick_with(playing(10));
    tick_with(paused(20));
    take();
    players_with_tracks = {"player-2"};
    player = "player-2";
    // Title and artist are the same, so the page sees no change. The shown player has left, which
    // takes one presence check, and player-2 becomes the owner.
    tick_with(paused(20));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(presence_checks, 1);
    // That player is the shown track's from now on: no more asking.
    tick_with(paused(20));
    tick_with(paused(20));
    EXPECT_EQ(presence_checks, 1);
}

TEST_F(MediaLoopTest, PlayingTrackQuitsAndThePausedOneOfTheOtherPlayerTakesItsPlace) {
    tick_with(playing(10));
    take();
    players_with_tracks = {"player-2"};
    player = "player-2";
    cover = "file:///covers/other.png";
    MediaInfo other = playing(5, "Other", "Crew");
    other.playing = false;
    tick_with(other);
    // The old track was playing, so the play state drops to false before the new track goes out,
    // and the pause follows. No lyric placeholder is sent, though the lookup for the new track
    // does start.
    EXPECT_EQ(
        take(),
        (std::vector{
            event("playback-state", "false"),
            event("media-changed",
                  R"({"artist":"Crew","duration_ms":200000,"thumbnail":null,"title":"Other"})"),
            event("media-paused", R"({"artist":"Crew","title":"Other"})")}));
    EXPECT_EQ(lookups.back(), (Lookup{"Other", "Crew", 2}));
    EXPECT_EQ(covers_read.back(), "file:///covers/other.png");
}

TEST_F(MediaLoopTest, CoverNamedAfterTheTitleIsReadWhenItComes) {
    // An empty cover starts no read, and the title must not wait for one. The address that appears
    // two ticks later is read once.
    cover.clear();
    tick_with(playing(0));
    tick_with(playing(200));
    EXPECT_TRUE(covers_read.empty());
    cover = "file:///covers/late.png";
    tick_with(playing(400));
    EXPECT_EQ(covers_read, std::vector<std::string>{"file:///covers/late.png"});
    tick_with(playing(600));
    EXPECT_EQ(covers_read.size(), 1u) << "one read per cover";
}

TEST_F(MediaLoopTest, CoverFloodIsReadAtMostEveryOtherTickAndTheLastCoverWins) {
    tick_with(playing(0));
    for (int i = 0; i < 20; ++i) {
        cover = "file:///covers/" + std::to_string(i) + ".png";
        tick_with(playing(200 * i));
    }
    // There are 21 ticks so far, and one read every other tick makes at most 11. The lower bound
    // shows that reading goes on during the flood and does not wait for it to end.
    EXPECT_LE(covers_read.size(), 11u);
    EXPECT_GE(covers_read.size(), 5u);
    cover = "file:///covers/final.png";
    // Three ticks leave room for a read that was held back on the first of them, and the last
    // cover must still be read exactly once.
    tick_with(playing(5000));
    tick_with(playing(5200));
    tick_with(playing(5400));
    EXPECT_EQ(covers_read.back(), "file:///covers/final.png");
    EXPECT_EQ(std::count(covers_read.begin(), covers_read.end(), "file:///covers/final.png"), 1);
}

// What a player names, tick after tick, and the cover the pages show after
// each step.
struct PlayerStep {
    const char* title;
    const char* cover; // "" names none
    // Number of ticks for which the reading stays the same, 200 ms of position apart.
    int ticks;
    const char* shown; // the page's cover after the step's last tick; "" none
    // Never on the page during the step; "": no such cover.
    const char* never = "";
    const char* track_id = ""; // "" reports none
    const char* url = "";
    const char* album = "";
    const char* player = "player-1";
    // Belongs to the cover's name together with the address, so the same file under a new version
    // counts as another cover.
    const char* version = "";
};

// One run of the loop. State carries over from step to step, so a step means something only after
// those before it.
struct CoverCase {
    const char* name;
    std::vector<PlayerStep> steps;
};

class MediaLoopCoverTest : public MediaLoopTest, public testing::WithParamInterface<CoverCase> {};

TEST_P(MediaLoopCoverTest, ThePageShowsTheCoverOfTheTrackItShows) {
    mode->set("info");
    // Both players stay present, so a change of player in a step is not a player leaving.
    players_with_tracks = {"player-1", "player-2"};
    int step_number = 0;
    for (const PlayerStep& step : GetParam().steps) {
        ++step_number;
        cover = step.cover;
        cover_version = step.version;
        track_id = step.track_id;
        url = step.url;
        album = step.album;
        player = step.player;
        for (int i = 0; i < step.ticks; ++i) {
            tick_with(playing(200 * i, step.title));
            // Checked after each tick, because a wrong cover shown for a moment would be gone by
            // the end of the step.
            if (*step.never != '\0') {
                EXPECT_NE(page_cover.url, step.never) << "step " << step_number << ", tick "
                                                      << i + 1 << ": the cover of another track";
            }
        }
        // Compared only after the last tick, so a cover may take the whole step to arrive.
        EXPECT_EQ(page_cover.url, step.shown) << "after step " << step_number;
    }
}

constexpr const char* red = "file:///covers/red.png";
constexpr const char* blue = "file:///covers/blue.png";
// Lies in the same folder as the song files under /music, which is how a cover can be told to
// belong to the whole folder.
constexpr const char* folder_cover = "file:///music/cover.jpg";

// Ten skips in two seconds, each cover named one tick before its title.
std::vector<PlayerStep> skip_flood_with_covers_before_titles() {
    // The steps hold plain pointers into these strings. Static storage keeps them valid after the
    // function returns, when the cases run, and the vectors must not change once built.
    static const std::vector<std::string> covers = [] {
        std::vector<std::string> names;
        // Eleven entries: the starting track and ten skips.
        for (int i = 0; i <= 10; ++i) {
            names.push_back("file:///covers/" + std::to_string(i) + ".png");
        }
        return names;
    }();
    static const std::vector<std::string> titles = [] {
        std::vector<std::string> names;
        for (int i = 0; i <= 10; ++i) {
            names.push_back("Track " + std::to_string(i));
        }
        return names;
    }();
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> names;
        for (int i = 0; i <= 10; ++i) {
            names.push_back("/track/" + std::to_string(i));
        }
        return names;
    }();
    // Eight ticks on the first track let its cover settle before the skipping starts.
    std::vector<PlayerStep> steps{
        {titles[0].c_str(), covers[0].c_str(), 8, covers[0].c_str(), "", ids[0].c_str()}};
    for (std::size_t i = 1; i <= 10; ++i) {
        // The new cover under the old title must show at once, and the next step must keep it when
        // the title follows one tick later.
        steps.push_back({titles[i - 1].c_str(), covers[i].c_str(), 1, covers[i].c_str(), "",
                         ids[i - 1].c_str()});
        steps.push_back(
            {titles[i].c_str(), covers[i].c_str(), 1, covers[i].c_str(), "", ids[i].c_str()});
    }
    // After the last skip the cover must stay through five quiet ticks.
    steps.push_back(
        {titles[10].c_str(), covers[10].c_str(), 5, covers[10].c_str(), "", ids[10].c_str()});
    return steps;
}

// A cover still named after the title changes is withheld as the old track's until another address
// or version comes, or until it has been named for old_cover_patience_ticks. It stays at once when
// track id and address are the same, when the album is shared, or when the new file lies in the
// cover's folder. Another player's cover is taken as named. A track's first cover is its own even
// after one tick, but one swapped in later must stay a while: after 2 ticks it passes to the next
// title, after 8 it does not.
INSTANTIATE_TEST_SUITE_P(
    Sequences, MediaLoopCoverTest,
    testing::Values(
        // mpv names the file first, then the title of its tags: one track.
        CoverCase{
            "FileNameThenTagTitleKeepsTheCover",
            {{"song.wav", folder_cover, 3, folder_cover, "", "/0", "file:///music/song.wav"},
             {"Tag title", folder_cover, 1, folder_cover, "", "/0", "file:///music/song.wav"}}},
        CoverCase{
            "TitleRefinedUnderTheSameTrackIdKeepsTheCover",
            {{"Track 1", red, 8, red, "", "/track/1"}, {"Song", red, 1, red, "", "/track/1"}}},
        CoverCase{"CoverNamedBeforeItsTitleIsUsedAtOnce",
                  {{"First", red, 8, red, "", "/track/1"},
                   {"First", blue, 2, blue, "", "/track/1"},
                   {"Second", blue, 1, blue, "", "/track/2"}}},
        CoverCase{"OldCoverStillNamedLongAfterTheNewTitleIsNeverShown",
                  {{"First", red, 8, red, "", "/track/1"},
                   {"Second", red, 15, "", red, "/track/2"},
                   {"Second", blue, 1, blue, "", "/track/2"}}},
        CoverCase{"ACoverTakenForAMomentIsStillTheOldTracks",
                  {{"First", red, 1, red, "", "/track/1"},
                   {"Second", red, 4, "", red, "/track/2"},
                   {"Second", blue, 1, blue, "", "/track/2"}}},
        CoverCase{"AnOldCoverNamedOnAndOnIsTakenAfterAll",
                  {{"First", red, 8, red, "", "/track/1"},
                   {"Second", red, old_cover_patience_ticks - 1, "", red, "/track/2"},
                   {"Second", red, 1, red, "", "/track/2"}}},
        CoverCase{"OldCoverStaysOldAcrossATrackThatNeverGotItsOwn",
                  {{"First", red, 8, red, "", "/track/1"},
                   {"Second", red, 2, "", red, "/track/2"},
                   {"Third", red, 8, "", red, "/track/3"},
                   {"Third", blue, 1, blue, "", "/track/3"}}},
        CoverCase{"CoverChangedWithinATrackIsThatTracksOnceItStayed",
                  {{"First", red, 8, red, "", "/track/1"},
                   {"First", blue, 8, blue, "", "/track/1"},
                   {"Second", blue, 4, "", blue, "/track/2"}}},
        CoverCase{"LateCoverOfANewTrackIsShownWhenItComes",
                  {{"First", red, 8, red, "", "/track/1"},
                   {"Second", "", 3, "", red, "/track/2"},
                   {"Second", blue, 1, blue, "", "/track/2"}}},
        CoverCase{"AnAlbumsSharedCoverStays",
                  {{"One", red, 8, red, "", "/track/1", "", "Album"},
                   {"Two", red, 1, red, "", "/track/2", "", "Album"}}},
        CoverCase{"AFoldersCoverStaysForTheNextFileOfTheFolder",
                  {{"One", folder_cover, 8, folder_cover, "", "/0", "file:///music/one.wav"},
                   {"Two", folder_cover, 1, folder_cover, "", "/1", "file:///music/two.wav"}}},
        CoverCase{"AFoldersCoverIsNotTakenForAFileElsewhere",
                  {{"One", folder_cover, 8, folder_cover, "", "/0", "file:///music/one.wav"},
                   {"Two", folder_cover, 4, "", folder_cover, "/1", "file:///other/two.wav"}}},
        CoverCase{"ACoverFileWrittenAnewIsTheNewTracksCover",
                  {{"One", red, 8, red, "", "/track/1", "", "", "player-1", "v1"},
                   {"Two", red, 3, "", red, "/track/2", "", "", "player-1", "v1"},
                   {"Two", red, 1, red, "", "/track/2", "", "", "player-1", "v2"}}},
        CoverCase{"AnotherPlayersTrackTakesTheCoverItNames",
                  {{"One", red, 8, red, "", "/track/1"},
                   {"Other", red, 1, red, "", "/track/1", "", "", "player-2"}}},
        CoverCase{"SkipFloodWithEachCoverBeforeItsTitleEndsOnTheLastCover",
                  skip_flood_with_covers_before_titles()}),
    [](const testing::TestParamInfo<CoverCase>& param_info) {
        return std::string(param_info.param.name);
    });

TEST_F(MediaLoopTest, ANewTrackKeepingTheShownCoverGoesOutWithItAndIsNotReadAgain) {
    track_id = "/0";
    url = "file:///music/song.wav";
    tick_with(playing(0, "song.wav"));
    ASSERT_EQ(covers_read.size(), 1u);
    take();
    // Id and address are unchanged, so only the title was refined. The track is announced anew,
    // yet the cover on the page is still right and travels with it.
    tick_with(playing(0, "Song"));
    const auto sent = take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0],
              event("media-changed", R"({"artist":"Band","duration_ms":200000,"thumbnail":"data:)" +
                                         cover + R"(","title":"Song"})"));
    tick_with(playing(200, "Song"));
    EXPECT_EQ(covers_read.size(), 1u) << "the kept cover is not read again";
}

TEST_F(MediaLoopTest, TheNewTrackGoesOutWhereTheCoverReadsOnTheirWayAreVoided) {
    // The cover reads keep still while the new track goes out: none of the
    // track before can follow it.
    std::vector<std::string> sent_while_carrying;
    // A copy of the original function. The wrapper below replaces the member, and calling that
    // from inside would call the wrapper itself without end.
    const auto carry = deps.carry_thumbnail;
    deps.carry_thumbnail =
        [&](const CoverName& keep,
            const std::function<void(const std::optional<std::string>&)>& announce) {
            // Events counted before and after the call show what was sent inside it.
            const std::size_t before = events.size();
            const bool kept = carry(keep, announce);
            for (std::size_t i = before; i < events.size(); ++i) {
                sent_while_carrying.push_back(events.events()[i].name);
            }
            return kept;
        };
    tick_with(playing(0));
    take();
    // The first track went through the same function, so its entry has to go.
    sent_while_carrying.clear();
    cover = "file:///covers/next.png";
    tick_with(playing(0, "Next"));
    const auto sent = take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "media-changed");
    // The placeholder is sent too but after the call returns, so only the announcement falls
    // inside it.
    EXPECT_EQ(sent_while_carrying, std::vector<std::string>{"media-changed"});
}

TEST_F(MediaLoopTest, TrackChangeWhilePausedIsNoticedWhenTheNewTrackPlays) {
    tick_with(playing());
    tick_with(paused());
    take();
    MediaInfo other = paused();
    other.title = "Other";
    // The same player merely moved on while paused. The page keeps the old track until the new one
    // plays.
    tick_with(other);
    EXPECT_TRUE(take().empty());
    other.playing = true;
    tick_with(other);
    const auto sent = take();
    // The play state, the new track and its placeholder, in that order.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].name, "media-changed");
    EXPECT_NE(sent[1].payload_json.find("\"Other\""), std::string::npos);
}

TEST_F(MediaLoopTest, InfoModeSendsOneTextlessUpdatePerTrackAndStartsNoLookup) {
    mode->set("info");
    tick_with(playing(10));
    tick_with(playing(210));
    tick_with(playing(410));
    // The position is that of the first tick: later ticks move it on but send nothing, as the text
    // stays the same.
    EXPECT_EQ(take(),
              (std::vector{event("playback-state", "true"), event("media-changed", song_changed),
                           event("lyric-update", no_text(10))}));
    EXPECT_TRUE(lookups.empty());
    EXPECT_EQ(thumbnails, 1);
    // The generation rises with each new track, even when no lookup uses it.
    EXPECT_EQ(generation->load(), 1u);
}

TEST_F(MediaLoopTest, LinesAreSentByTextWithTheirNeighbours) {
    tick_with(playing(0));
    take();
    // Two neighbouring lines share a text, to show that updates follow the text and not the line.
    store_result({{1000, "a"}, {2000, "a"}, {3000, "b"}}, 1);

    // Result taken before the first line: the placeholder goes out again.
    tick_with(playing(500));
    EXPECT_EQ(take(), (std::vector{event("lyric-update", placeholder(500))}));
    tick_with(playing(700));
    EXPECT_TRUE(take().empty());

    tick_with(playing(1500));
    // At 1500 ms the line from 1000 ms is current. Nothing comes before it, so the neighbours
    // start with the line itself and its two followers.
    EXPECT_EQ(
        take(),
        (std::vector{event(
            "lyric-update",
            R"({"artist":"Band","duration_ms":200000,"nearby_lyrics":[{"is_current":true,"text":"a"},{"is_current":false,"text":"a"},{"is_current":false,"text":"b"}],"position_ms":1500,"text":"a","title":"Song"})")}));
    // The next line has the same text: nothing.
    tick_with(playing(2500));
    EXPECT_TRUE(take().empty());

    // A line is current from its own time on, so position 3000 already shows the one at 3000.
    tick_with(playing(3000));
    const auto sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].payload_json.find(R"("position_ms":3000,"text":"b")"), std::string::npos);
    EXPECT_NE(sent[0].payload_json.find(R"({"is_current":true,"text":"b"})"), std::string::npos);
}

TEST_F(MediaLoopTest, LinesWithEqualTimesMakeTheLastOfThemCurrent) {
    tick_with(playing(0));
    store_result({{1000, "first"}, {1000, "second"}}, 1);
    tick_with(playing(1000));
    const auto sent = take();
    ASSERT_FALSE(sent.empty());
    // Both lines start at the current position and the later one in the list is sent.
    EXPECT_NE(sent.back().payload_json.find(R"("text":"second")"), std::string::npos);
}

TEST_F(MediaLoopTest, DotsLineRightAfterTheIntroPlaceholderSendsNothing) {
    tick_with(playing(0));
    // At 100 ms no line has started and the placeholder goes out. At 1200 ms the line of dots
    // brings no update of its own, while "go" at 2100 ms does.
    store_result({{1000, "..."}, {2000, "go"}}, 1);
    tick_with(playing(100));
    take();
    tick_with(playing(1200));
    EXPECT_TRUE(take().empty());
    tick_with(playing(2100));
    EXPECT_EQ(take().size(), 1u);
}

TEST_F(MediaLoopTest, EmptyFirstLineAfterAResultSendsNothing) {
    tick_with(playing(0));
    take();
    // The empty line is current from the start, so the result brings no update at 10 ms, not even
    // a repeated placeholder.
    store_result({{0, ""}, {1000, "words"}}, 1);
    tick_with(playing(10));
    EXPECT_TRUE(take().empty());
    tick_with(playing(1000));
    EXPECT_EQ(take().size(), 1u);
}

TEST_F(MediaLoopTest, StaleResultIsDroppedAndTheTrackStaysLoading) {
    tick_with(playing(0));
    MediaInfo next = playing(0, "Next");
    // The second title raises the generation to 2 while the lookup for the first is still open.
    tick_with(next);
    take();
    ASSERT_EQ(generation->load(), 2u);

    store_result({{0, "old words"}}, 1);
    tick_with(next);
    EXPECT_TRUE(take().empty());
    // A result with an old number is taken out of the slot and discarded, so it cannot block the
    // one that follows.
    EXPECT_FALSE(slot->get().has_value());
    // Still waiting: the discarded result must not pass for an answer about the new track.
    EXPECT_TRUE(state.lookup.pending);

    store_result({{0, "new words"}}, 2);
    tick_with(next);
    const auto sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].payload_json.find(R"("text":"new words")"), std::string::npos);
}

TEST_F(MediaLoopTest, LookupWithoutLyricsSendsOneTextlessUpdate) {
    tick_with(playing(0));
    take();
    store_result({}, 1, true);
    tick_with(playing(200));
    tick_with(playing(400));
    // Sent on the tick that takes the result, hence position 200. The tick at 400 repeats nothing.
    EXPECT_EQ(take(), (std::vector{event("lyric-update", no_text(200))}));
}

TEST_F(MediaLoopTest, EmptyResultIsShownLikeNoLyrics) {
    tick_with(playing(0));
    take();
    // An empty list without the not_found mark is treated in the same way.
    store_result({}, 1, false);
    tick_with(playing(200));
    EXPECT_EQ(take(), (std::vector{event("lyric-update", no_text(200))}));
}

TEST_F(MediaLoopTest, ResultTakenInAnotherModeResendsTheTextlessUpdate) {
    tick_with(playing(0));
    mode->set("info");
    tick_with(playing(100));
    take();
    // Taking a result resets what was last sent, so info mode repeats its textless update although
    // the lines are not shown there.
    store_result({{0, "words"}}, 1);
    tick_with(playing(200));
    EXPECT_EQ(take(), (std::vector{event("lyric-update", no_text(200))}));

    // Back to "lyric" within the same track: the kept lines are used.
    mode->set("lyric");
    // The lines were kept when the result was taken, so no second lookup is needed to show them.
    tick_with(playing(300));
    const auto sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].payload_json.find(R"("text":"words")"), std::string::npos);
}

TEST_F(MediaLoopTest, SwitchingToLyricModeMidTrackStartsNoLookup) {
    mode->set("info");
    tick_with(playing(0));
    take();
    mode->set("lyric");
    tick_with(playing(200));
    // A lookup belongs to the start of a track. This one started in info mode, so the switch
    // brings neither a lookup nor a placeholder.
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(lookups.empty());
}

TEST_F(MediaLoopTest, OffModeNeverReadsAndEndsAPlayingTrackOnce) {
    mode->set("off");
    track = playing();
    tick();
    tick();
    // The mode is checked before the player is asked, so no read takes place even though a track
    // is playing.
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(take().empty());

    mode->set("lyric");
    tick();
    take();
    mode->set("off");
    tick();
    tick();
    // Switching off ends the shown track with one null update, and the second tick adds nothing.
    EXPECT_EQ(take(), (std::vector{event("lyric-update", "null")}));
    EXPECT_FALSE(present->load());
    // The single read comes from the one tick in lyric mode.
    EXPECT_EQ(reads, 1);
}

TEST_F(MediaLoopTest, ResultsAreTakenEvenWithoutATrack) {
    tick_with(playing(0));
    tick_with(std::nullopt);
    store_result({{0, "x"}}, 1);
    tick();
    // The slot is emptied on each tick whether or not a track is there, so an old result does not
    // wait for the next one.
    EXPECT_FALSE(slot->get().has_value());
}

TEST(MediaLoopRun, SleepsBeforeEveryPassAndStopsWhenAsked) {
    FakeClock clock;
    RecordingEventSink events;
    std::atomic<int> reads{0};
    const MediaLoopDeps deps{
        make_cell<std::string>("lyric"),
        make_flag(),
        make_counter(),
        make_lyric_fetch_slot(),
        events,
        [&reads] {
            ++reads;
            return std::optional<FollowedTrack>{};
        },
        [](const std::string&) { return false; },
        [](const CoverName&) {},
        [] {},
        [](const CoverName&, const std::function<void(const std::optional<std::string>&)>&) {
            return false;
        },
        [](const std::string&, const std::string&, std::uint64_t) {}};
    // The thread uses deps and clock by reference. Both are declared earlier and outlive it, and
    // the jthread supplies the stop token to the lambda.
    std::jthread loop([&deps, &clock](std::stop_token stop) { run_media_loop(deps, clock, stop); });

    // The loop has reached its first sleep and has not read anything yet, so sleeping comes before
    // the pass.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(reads.load(), 0);
    clock.advance(std::chrono::milliseconds(200));
    // A sleeper again means the pass has ended, so the count can be checked without a race.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(reads.load(), 1);

    // Stop is requested before the sleeper wakes. In the other order the loop could start one more
    // pass, and the count below would not be certain.
    loop.request_stop();
    clock.release_sleepers();
    loop.join();
    EXPECT_EQ(reads.load(), 1);
    for (const auto duration : clock.sleeps()) {
        // Each sleep asked for has the same length, the first and the interrupted one included.
        EXPECT_EQ(duration, std::chrono::milliseconds(200));
    }
}

} // namespace
} // namespace capsulon
