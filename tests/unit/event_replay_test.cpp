/*
 * Checks EventReplay by simulating a page that loads at some point in a stream of emitted events.
 * Each emit is recorded; when the page subscribes to an event, replay_for hands back what it
 * missed, and PageView folds those events into the state a user would see. The expected state
 * comes from a second view that heard the same emits live, so the parameterized test compares two
 * routes to one result. The plain tests below it pin down the exact lists that replay_for returns.
 */
#include "app/event_replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace capsulon {

// GoogleTest finds this by argument-dependent lookup, which does not look into the unnamed
// namespace, so it has to stay outside it. The printer for PageView sits inside because that type
// does too.
void PrintTo(const RememberedEvent& event, std::ostream* out) {
    *out << event.name << " " << event.payload_json;
}

namespace {

// The capsule page's subscriptions, in the order it makes them at load.
const std::vector<std::string> kPageEvents = {"context-menu-action",
                                              "set-expand",
                                              "show-notice",
                                              "notice-timeout",
                                              "reset-view",
                                              "privacy-usage",
                                              "clipboard-urls",
                                              "lyric-mode-changed",
                                              "indicator-color-changed",
                                              "agent-window-size-changed",
                                              "playback-state",
                                              "lyric-update",
                                              "media-changed",
                                              "media-paused",
                                              "media-thumbnail",
                                              "weather-city-changed",
                                              "ai-token",
                                              "ai-thinking-token",
                                              "ai-status",
                                              "ai-settings-changed"};

// What the capsule page shows of the media and privacy events, as its handlers
// treat them: a new track clears the cover and the line; "lyric-update" null
// hides the track and shows the play button.
struct PageView {
    bool has_media = false;
    std::string track;
    std::string cover;
    std::string lyric;
    bool playing = false;
    std::string privacy;

    // Folds one event into the view. Names without a branch, such as "show-notice", change
    // nothing, so notices don't affect the comparison. "media-changed" leaves playing alone,
    // because the play state arrives as an event of its own and may come before the track.
    void apply(const RememberedEvent& event) {
        const auto& [name, payload] = event;
        if (name == "media-changed") {
            has_media = true;
            track = payload;
            cover.clear();
            lyric.clear();
        } else if (name == "media-thumbnail") {
            cover = payload;
        } else if (name == "media-paused") {
            has_media = true;
        } else if (name == "lyric-update" && payload == "null") {
            // The "null" branch must be tested before the general "lyric-update" one, or the text
            // null would be stored as a lyric. Track, cover and lyric keep their old values here;
            // operator== ignores them while has_media is false.
            has_media = false;
            playing = false;
        } else if (name == "lyric-update") {
            has_media = true;
            lyric = payload;
        } else if (name == "playback-state") {
            playing = payload == "true";
        } else if (name == "privacy-usage") {
            privacy = payload;
        }
    }

    // What the user sees: a hidden track shows nothing of itself.
    bool operator==(const PageView& other) const {
        // The play state and privacy usage count even when no track is shown, so a late page that
        // still believes in playback after the track went away compares unequal.
        if (has_media != other.has_media || playing != other.playing || privacy != other.privacy) {
            return false;
        }
        return !has_media || (track == other.track && cover == other.cover && lyric == other.lyric);
    }
};

void PrintTo(const PageView& view, std::ostream* out) {
    *out << "{media " << view.has_media << ", track " << view.track << ", cover " << view.cover
         << ", lyric " << view.lyric << ", playing " << view.playing << ", privacy " << view.privacy
         << "}";
}

// A page that loads after the first `loaded_after` emits: it subscribes to its
// events one by one, taking each replay, then hears the rest live.
PageView late_page(const std::vector<RememberedEvent>& emits, std::size_t loaded_after) {
    EventReplay replay;
    for (std::size_t i = 0; i < loaded_after; ++i) {
        replay.record(emits[i].name, emits[i].payload_json);
    }
    PageView view;
    // The transparent comparator std::less<> lets contains() take a string_view without building a
    // std::string.
    std::set<std::string, std::less<>> subscribed;
    // The order of kPageEvents matters: "lyric-update" is subscribed before "media-changed", whose
    // handling clears the lyric. After kTrackA and kLine1, the page first gets kLine1, then
    // kTrackA wipes it, so the replay for "media-changed" has to send kLine1 again. The cover is
    // subscribed later and arrives by its own replay.
    for (const auto& event : kPageEvents) {
        // Inserted before the replay is asked for, so the predicate already counts this event as
        // heard.
        subscribed.insert(event);
        const auto hears = [&](std::string_view name) { return subscribed.contains(name); };
        for (const auto& remembered : replay.replay_for(event, hears)) {
            view.apply(remembered);
        }
    }
    // By now the page has subscribed to every event the stories use, so the remaining emits go
    // straight to the view.
    for (std::size_t i = loaded_after; i < emits.size(); ++i) {
        replay.record(emits[i].name, emits[i].payload_json);
        view.apply(emits[i]);
    }
    return view;
}

// The reference result: each emit is applied in order with no replay involved.
PageView listening_page(const std::vector<RememberedEvent>& emits) {
    PageView view;
    for (const auto& emit : emits) {
        view.apply(emit);
    }
    return view;
}

const RememberedEvent kIdle{"privacy-usage", R"({"camera":false,"microphone":false})"};
const RememberedEvent kMicrophone{"privacy-usage", R"({"camera":false,"microphone":true})"};
const RememberedEvent kPlaying{"playback-state", "true"};
const RememberedEvent kPaused{"playback-state", "false"};
const RememberedEvent kTrackA{"media-changed",
                              R"({"artist":"X","duration_ms":1,"thumbnail":null,"title":"A"})"};
const RememberedEvent kTrackB{"media-changed",
                              R"({"artist":"X","duration_ms":2,"thumbnail":null,"title":"B"})"};
const RememberedEvent kCoverA{"media-thumbnail", R"({"thumbnail":"data:image/png;base64,QQ=="})"};
// To the view this is a line like any other, since only the exact payload null hides the track.
const RememberedEvent kWaiting{"lyric-update", R"({"text":"♪","title":"A"})"};
const RememberedEvent kLine1{"lyric-update", R"({"nearby_lyrics":[],"text":"one","title":"A"})"};
const RememberedEvent kLine2{"lyric-update", R"({"nearby_lyrics":[],"text":"two","title":"A"})"};
const RememberedEvent kGone{"lyric-update", "null"};
const RememberedEvent kPausedTrack{"media-paused", R"({"artist":"X","title":"A"})"};
const RememberedEvent kNotice{"show-notice", R"("hi")"};

// One sequence of emits. The name becomes the suffix of the generated test, so it must be unique
// and use only letters, digits and underscores.
struct Story {
    const char* name;
    std::vector<RememberedEvent> emits;
};

class LatePage : public ::testing::TestWithParam<Story> {};

// Whenever a page loads, it ends up showing what a page that listened from the
// start shows.
TEST_P(LatePage, EndsLikeAPageThatListenedAllAlong) {
    const auto& emits = GetParam().emits;
    const PageView expected = listening_page(emits);
    // The upper bound is inclusive: 0 means the page hears everything live, and emits.size() means
    // it depends on replay alone. A story of nine emits is therefore checked with ten load points.
    for (std::size_t loaded_after = 0; loaded_after <= emits.size(); ++loaded_after) {
        EXPECT_EQ(late_page(emits, loaded_after), expected) << "loaded after " << loaded_after;
    }
}

// Each story targets state that could go stale. In next_track_without_cover, a page loading after
// kTrackB must show neither kCoverA nor kLine1, since the listening page cleared both. In
// paused_after_playing, a page loading at the end learns of the track from kTrackA, because
// "media-paused" is not replayed.
INSTANTIATE_TEST_SUITE_P(
    Stories, LatePage,
    ::testing::Values(
        Story{"playing_with_lines_and_cover",
              {kIdle, kPlaying, kTrackA, kWaiting, kCoverA, kLine1, kNotice, kLine2, kMicrophone}},
        Story{"cover_before_the_first_line", {kIdle, kPlaying, kTrackA, kCoverA, kWaiting, kLine1}},
        Story{"paused_after_playing", {kIdle, kPlaying, kTrackA, kLine1, kPaused, kPausedTrack}},
        Story{"track_went_away", {kIdle, kPlaying, kTrackA, kCoverA, kLine1, kGone}},
        Story{"next_track_without_cover", {kPlaying, kTrackA, kCoverA, kLine1, kTrackB, kWaiting}},
        Story{"cover_after_the_track_went_away", {kPlaying, kTrackA, kLine1, kGone, kCoverA}},
        Story{
            "track_returns",
            {kPlaying, kTrackA, kCoverA, kLine1, kGone, kPlaying, kTrackA, kWaiting, kMicrophone}}),
    [](const auto& story) { return std::string(story.param.name); });

TEST(EventReplay, ReplaysOnlyStateAndOnlyTheLatest) {
    EventReplay replay;
    for (const auto& emit : {kIdle, kNotice, kPlaying, kTrackA, kPausedTrack, kMicrophone}) {
        replay.record(emit.name, emit.payload_json);
    }
    // Even with a predicate that rejects everything, the event asked for is returned; the
    // predicate decides only what may follow it.
    const auto hears_nothing = [](std::string_view) { return false; };
    // kIdle was recorded first under the same name, and kMicrophone replaced it.
    EXPECT_EQ(replay.replay_for("privacy-usage", hears_nothing),
              std::vector<RememberedEvent>{kMicrophone});
    EXPECT_EQ(replay.replay_for("playback-state", hears_nothing),
              std::vector<RememberedEvent>{kPlaying});
    // Notices and "media-paused" were recorded but are not kept as state, while "lyric-update" is
    // empty because none was emitted.
    EXPECT_TRUE(replay.replay_for("show-notice", hears_nothing).empty());
    EXPECT_TRUE(replay.replay_for("media-paused", hears_nothing).empty());
    EXPECT_TRUE(replay.replay_for("lyric-update", hears_nothing).empty());
}

TEST(EventReplay, ATrackIsFollowedByWhatCameAfterItThatThePageHears) {
    EventReplay replay;
    for (const auto& emit : {kPlaying, kTrackA, kCoverA, kLine1, kMicrophone}) {
        replay.record(emit.name, emit.payload_json);
    }
    const std::set<std::string, std::less<>> heard = {"playback-state", "lyric-update",
                                                      "media-changed"};
    const auto hears = [&](std::string_view name) { return heard.contains(name); };
    // The play state came before the track, and the page hears neither the cover
    // nor the privacy usage yet: only the line is sent again.
    EXPECT_EQ(replay.replay_for("media-changed", hears),
              (std::vector<RememberedEvent>{kTrackA, kLine1}));
    // The line comes back alone, without the track that preceded it.
    EXPECT_EQ(replay.replay_for("lyric-update", hears), std::vector<RememberedEvent>{kLine1});
}

TEST(EventReplay, ATrackThatWentAwayLeavesNothingOfItself) {
    EventReplay replay;
    // The second kCoverA arrives after kGone and must not be kept either, as it belongs to a track
    // that is no longer shown.
    for (const auto& emit : {kIdle, kPlaying, kTrackA, kCoverA, kLine1, kGone, kCoverA}) {
        replay.record(emit.name, emit.payload_json);
    }
    // With everything heard, an empty answer can't be the predicate's doing. "lyric-update" is
    // empty too: the null itself is not replayed, and a fresh page starts without media anyway.
    const auto hears_all = [](std::string_view) { return true; };
    for (const char* name :
         {"media-changed", "media-thumbnail", "playback-state", "lyric-update"}) {
        EXPECT_TRUE(replay.replay_for(name, hears_all).empty()) << name;
    }
    EXPECT_EQ(replay.replay_for("privacy-usage", hears_all), std::vector<RememberedEvent>{kIdle});
}

} // namespace
} // namespace capsulon
