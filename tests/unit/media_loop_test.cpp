// The media loop's ticks in virtual time: which events a sequence of track
// readings and lyric results produces.
#include "fakes/fake_clock.h"
#include "fakes/recording_event_sink.h"
#include "media/media_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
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
    int reads = 0;
    int thumbnails = 0;
    std::vector<Lookup> lookups;
    MediaLoopDeps deps{
        mode,
        present,
        generation,
        slot,
        events,
        [this] {
            ++reads;
            return track;
        },
        [this] { ++thumbnails; },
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

TEST_F(MediaLoopTest, PausedThenGoneSendsNothingAndKeepsTheTrack) {
    tick_with(playing());
    tick_with(paused());
    take();
    tick_with(std::nullopt);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(present->load());

    // The track was never forgotten, so it is not announced again.
    tick_with(playing(50));
    EXPECT_EQ(take(), (std::vector{event("playback-state", "true")}));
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
                                 return std::optional<MediaInfo>{};
                             },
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
