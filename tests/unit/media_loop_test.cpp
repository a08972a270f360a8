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
    return R"({"artist":"Band","duration_ms":200000,"position_ms":)" + std::to_string(position_ms) +
           R"(,"text":"♪","title":"Song"})";
}

std::string no_text(std::int64_t position_ms) {
    return R"({"artist":"Band","duration_ms":200000,"position_ms":)" + std::to_string(position_ms) +
           R"(,"text":null,"title":"Song"})";
}

const std::string song_changed =
    R"({"artist":"Band","duration_ms":200000,"thumbnail":null,"title":"Song"})";

class MediaLoopTest : public testing::Test {
  protected:
    void tick() { media_loop_tick(deps, state); }
    void tick_with(std::optional<MediaInfo> next) {
        track = std::move(next);
        tick();
    }
    std::vector<RecordedEvent> take() {
        auto taken = events.events();
        events.clear();
        return taken;
    }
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
    // Who reports the track read, with which cover and album.
    std::string player = "player-1";
    std::string cover = "file:///covers/song.png";
    std::string album;
    // Players still there with a track of their own.
    std::set<std::string> players_with_tracks{"player-1"};
    int reads = 0;
    int presence_checks = 0;
    int thumbnails = 0;
    std::vector<std::string> covers_read;
    int drops = 0;
    std::vector<Lookup> lookups;
    MediaLoopDeps deps{
        mode,
        present,
        generation,
        slot,
        events,
        [this]() -> std::optional<FollowedTrack> {
            ++reads;
            if (!track) {
                return std::nullopt;
            }
            return FollowedTrack{*track, player, cover, album};
        },
        [this](const std::string& id) {
            ++presence_checks;
            return players_with_tracks.contains(id);
        },
        [this](const std::string& url) {
            ++thumbnails;
            covers_read.push_back(url);
        },
        [this] { ++drops; },
        [this](const std::string& title, const std::string& artist, std::uint64_t number) {
            lookups.emplace_back(title, artist, number);
        }};
    MediaLoopState state;
};

TEST_F(MediaLoopTest, StartingPausedSetsPresenceButSendsNothingUntilItPlays) {
    tick_with(paused());
    tick();
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(present->load());
    EXPECT_EQ(thumbnails, 0);

    tick_with(playing(10));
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
    EXPECT_EQ(take(), (std::vector{event("lyric-update", "null")}));
    EXPECT_FALSE(present->load());
    tick();
    EXPECT_TRUE(take().empty());

    tick_with(playing(40));
    EXPECT_EQ(take(),
              (std::vector{event("playback-state", "true"), event("media-changed", song_changed),
                           event("lyric-update", placeholder(40))}));
    EXPECT_TRUE(present->load());
    EXPECT_EQ(thumbnails, 2);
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
    mode->set("info");
    const MediaInfo shown = paused(30);
    MediaInfo other = playing(5, "Other", "Crew");
    other.playing = false;
    if (c.played_before_pause) {
        tick_with(playing(10));
    }
    tick_with(shown);
    if (c.other_was_read_before) {
        // The shown player is still there, merely paused: its track stays.
        players_with_tracks.insert("player-2");
        player = "player-2";
        cover = "file:///covers/other.png";
        tick_with(other);
        tick_with(other);
    }
    const auto before = take();
    EXPECT_EQ(std::count_if(before.begin(), before.end(),
                            [](const RecordedEvent& e) { return e.name == "media-changed"; }),
              c.played_before_pause ? 1 : 0);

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
        EXPECT_EQ(
            sent,
            (std::vector{event(
                "media-changed",
                R"({"artist":"Crew","duration_ms":200000,"thumbnail":null,"title":"Other"})")}));
        EXPECT_EQ(covers_read.back(), "file:///covers/other.png");
    } else {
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
    EXPECT_LE(covers_read.size(), 11u);
    EXPECT_GE(covers_read.size(), 5u);
    cover = "file:///covers/final.png";
    tick_with(playing(5000));
    tick_with(playing(5200));
    tick_with(playing(5400));
    EXPECT_EQ(covers_read.back(), "file:///covers/final.png");
    EXPECT_EQ(std::count(covers_read.begin(), covers_read.end(), "file:///covers/final.png"), 1);
}

TEST_F(MediaLoopTest, NewTrackWaitsForItsOwnCoverWhileTheOldOneIsStillNamed) {
    tick_with(playing(0));
    ASSERT_EQ(covers_read, std::vector<std::string>{"file:///covers/song.png"});
    const std::size_t drops_before = static_cast<std::size_t>(drops);
    // The title comes first; the player still names the track before's cover.
    tick_with(playing(0, "Next"));
    tick_with(playing(200, "Next"));
    EXPECT_EQ(covers_read.size(), 1u) << "the old cover is not read for the new track";
    EXPECT_GT(static_cast<std::size_t>(drops), drops_before) << "old reads are voided";
    cover = "file:///covers/next.png";
    tick_with(playing(400, "Next"));
    EXPECT_EQ(covers_read.back(), "file:///covers/next.png");

    // A cover named for long enough is this track's after all (a player that
    // keeps one cover file); so is the same cover for a track of the same album.
    tick_with(playing(0, "Third"));
    for (int i = 0; i < held_cover_ticks; ++i) {
        tick_with(playing(200, "Third"));
    }
    EXPECT_EQ(covers_read.back(), "file:///covers/next.png");
    EXPECT_EQ(covers_read.size(), 3u);
    album = "Album";
    tick_with(playing(0, "Fourth")); // another album than the track before's: held
    EXPECT_EQ(covers_read.size(), 3u);
    tick_with(playing(0, "Fifth")); // the same album: read at once
    EXPECT_EQ(covers_read.size(), 4u);
}

TEST_F(MediaLoopTest, CoverReadsOnTheirWayAreVoidedBeforeTheNewTrackGoesOut) {
    std::vector<std::size_t> events_at_drop;
    deps.drop_thumbnails = [&] { events_at_drop.push_back(events.events().size()); };
    tick_with(playing(0));
    take();
    events_at_drop.clear();
    tick_with(playing(0, "Next"));
    const auto sent = take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "media-changed");
    EXPECT_EQ(events_at_drop, std::vector<std::size_t>{0}) << "voided before media-changed";
}

TEST_F(MediaLoopTest, TrackChangeWhilePausedIsNoticedWhenTheNewTrackPlays) {
    tick_with(playing());
    tick_with(paused());
    take();
    MediaInfo other = paused();
    other.title = "Other";
    tick_with(other);
    EXPECT_TRUE(take().empty());
    other.playing = true;
    tick_with(other);
    const auto sent = take();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].name, "media-changed");
    EXPECT_NE(sent[1].payload_json.find("\"Other\""), std::string::npos);
}

TEST_F(MediaLoopTest, InfoModeSendsOneTextlessUpdatePerTrackAndStartsNoLookup) {
    mode->set("info");
    tick_with(playing(10));
    tick_with(playing(210));
    tick_with(playing(410));
    EXPECT_EQ(take(),
              (std::vector{event("playback-state", "true"), event("media-changed", song_changed),
                           event("lyric-update", no_text(10))}));
    EXPECT_TRUE(lookups.empty());
    EXPECT_EQ(thumbnails, 1);
    EXPECT_EQ(generation->load(), 1u);
}

TEST_F(MediaLoopTest, LinesAreSentByTextWithTheirNeighbours) {
    tick_with(playing(0));
    take();
    store_result({{1000, "a"}, {2000, "a"}, {3000, "b"}}, 1);

    // Result taken before the first line: the placeholder goes out again.
    tick_with(playing(500));
    EXPECT_EQ(take(), (std::vector{event("lyric-update", placeholder(500))}));
    tick_with(playing(700));
    EXPECT_TRUE(take().empty());

    tick_with(playing(1500));
    EXPECT_EQ(
        take(),
        (std::vector{event(
            "lyric-update",
            R"({"artist":"Band","duration_ms":200000,"nearby_lyrics":[{"is_current":true,"text":"a"},{"is_current":false,"text":"a"},{"is_current":false,"text":"b"}],"position_ms":1500,"text":"a","title":"Song"})")}));
    // The next line has the same text: nothing.
    tick_with(playing(2500));
    EXPECT_TRUE(take().empty());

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
    EXPECT_NE(sent.back().payload_json.find(R"("text":"second")"), std::string::npos);
}

TEST_F(MediaLoopTest, DotsLineRightAfterTheIntroPlaceholderSendsNothing) {
    tick_with(playing(0));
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
    store_result({{0, ""}, {1000, "words"}}, 1);
    tick_with(playing(10));
    EXPECT_TRUE(take().empty());
    tick_with(playing(1000));
    EXPECT_EQ(take().size(), 1u);
}

TEST_F(MediaLoopTest, StaleResultIsDroppedAndTheTrackStaysLoading) {
    tick_with(playing(0));
    MediaInfo next = playing(0, "Next");
    tick_with(next);
    take();
    ASSERT_EQ(generation->load(), 2u);

    store_result({{0, "old words"}}, 1);
    tick_with(next);
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(slot->get().has_value());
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
    EXPECT_EQ(take(), (std::vector{event("lyric-update", no_text(200))}));
}

TEST_F(MediaLoopTest, EmptyResultIsShownLikeNoLyrics) {
    tick_with(playing(0));
    take();
    store_result({}, 1, false);
    tick_with(playing(200));
    EXPECT_EQ(take(), (std::vector{event("lyric-update", no_text(200))}));
}

TEST_F(MediaLoopTest, ResultTakenInAnotherModeResendsTheTextlessUpdate) {
    tick_with(playing(0));
    mode->set("info");
    tick_with(playing(100));
    take();
    store_result({{0, "words"}}, 1);
    tick_with(playing(200));
    EXPECT_EQ(take(), (std::vector{event("lyric-update", no_text(200))}));

    // Back to "lyric" within the same track: the kept lines are used.
    mode->set("lyric");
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
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(lookups.empty());
}

TEST_F(MediaLoopTest, OffModeNeverReadsAndEndsAPlayingTrackOnce) {
    mode->set("off");
    track = playing();
    tick();
    tick();
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(take().empty());

    mode->set("lyric");
    tick();
    take();
    mode->set("off");
    tick();
    tick();
    EXPECT_EQ(take(), (std::vector{event("lyric-update", "null")}));
    EXPECT_FALSE(present->load());
    EXPECT_EQ(reads, 1);
}

TEST_F(MediaLoopTest, ResultsAreTakenEvenWithoutATrack) {
    tick_with(playing(0));
    tick_with(std::nullopt);
    store_result({{0, "x"}}, 1);
    tick();
    EXPECT_FALSE(slot->get().has_value());
}

TEST(MediaLoopRun, SleepsBeforeEveryPassAndStopsWhenAsked) {
    FakeClock clock;
    RecordingEventSink events;
    std::atomic<int> reads{0};
    const MediaLoopDeps deps{make_cell<std::string>("lyric"),
                             make_flag(),
                             make_counter(),
                             make_lyric_fetch_slot(),
                             events,
                             [&reads] {
                                 ++reads;
                                 return std::optional<FollowedTrack>{};
                             },
                             [](const std::string&) { return false; },
                             [](const std::string&) {},
                             [] {},
                             [](const std::string&, const std::string&, std::uint64_t) {}};
    std::jthread loop([&deps, &clock](std::stop_token stop) { run_media_loop(deps, clock, stop); });

    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(reads.load(), 0);
    clock.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(reads.load(), 1);

    loop.request_stop();
    clock.release_sleepers();
    loop.join();
    EXPECT_EQ(reads.load(), 1);
    for (const auto duration : clock.sleeps()) {
        EXPECT_EQ(duration, std::chrono::milliseconds(200));
    }
}

} // namespace
} // namespace capsulon
