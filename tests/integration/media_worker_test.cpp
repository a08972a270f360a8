// The media loop as the program wires it: a fake MPRIS player on a private
// bus, real cover-art and lyric lookup threads, lyric services on loopback.
#include "fakes/loopback_http_server.h"
#include "fakes/recording_event_sink.h"
#include "fakes/temp_folder.h"
#include "fakes/test_files.h"
#include "integration/fake_mpris_player.h"
#include "media/cover_art.h"
#include "media/media_worker.h"
#include "platform/linux/mpris_sessions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace capsulon {
namespace {

struct NoWindows final : PlayerWindowTitles {
    std::vector<std::string> player_titles() override { return {}; }
};

// Ticks until `count` events arrived; a slow machine only makes it tick more.
bool tick_until(const MediaLoopDeps& deps, MediaLoopState& state, const RecordingEventSink& events,
                std::size_t count) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (events.size() < count && std::chrono::steady_clock::now() < give_up) {
        media_loop_tick(deps, state);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return events.size() >= count;
}

std::vector<std::string> names_without(const std::vector<std::string>& names,
                                       const std::string& left_out) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        if (name != left_out) {
            kept.push_back(name);
        }
    }
    return kept;
}

TEST(MediaWorker, PlayersTrackCoverAndMissingLyricsReachThePages) {
    TempFolder folder;
    const auto cover = folder.path() / "cover.png";
    write_text(cover, std::string("\x89PNG", 4));
    PrivateBus bus;
    PlayerSetup setup = player_setup("Alpha", "Song");
    setup.artists = {"Band"};
    setup.length_us = 200'000'000;
    setup.art_url = "file://" + cover.string();
    FakePlayer player(bus.address(), setup);

    LoopbackHttpServer lyric_services; // knows no song: every request gets 404
    static RecordingEventSink events;  // cover threads are never joined
    events.clear();
    MediaLoopSources sources;
    sources.sessions = std::make_shared<MprisSessions>(bus.address());
    sources.windows = std::make_shared<NoWindows>();
    sources.lyric_endpoints = {lyric_services.base_url(), lyric_services.base_url()};
    const Flag present = make_flag();
    const MediaLoopDeps deps =
        make_media_loop_deps(make_cell<std::string>("lyric"), present, make_counter(),
                             make_lyric_fetch_slot(), events, sources);
    MediaLoopState state;

    // playback-state, media-changed, the loading placeholder, the cover, and
    // the text-less update once both services found nothing.
    ASSERT_TRUE(tick_until(deps, state, events, 5)) << testing::PrintToString(events.names());
    EXPECT_TRUE(present->load());
    const auto all = events.events();
    EXPECT_EQ(names_without(events.names(), "media-thumbnail"),
              (std::vector<std::string>{"playback-state", "media-changed", "lyric-update",
                                        "lyric-update"}));
    std::vector<std::string> lyric_updates;
    for (const RecordedEvent& event : all) {
        if (event.name == "media-thumbnail") {
            EXPECT_EQ(event.payload_json, R"({"thumbnail":"data:image/png;base64,iVBORw=="})");
        } else if (event.name == "lyric-update") {
            lyric_updates.push_back(event.payload_json);
        }
    }
    EXPECT_EQ(all[1].payload_json,
              R"({"artist":"Band","duration_ms":200000,"thumbnail":null,"title":"Song"})");
    ASSERT_EQ(lyric_updates.size(), 2u);
    EXPECT_NE(lyric_updates[0].find(R"("text":"♪")"), std::string::npos) << lyric_updates[0];
    EXPECT_NE(lyric_updates[1].find(R"("text":null)"), std::string::npos) << lyric_updates[1];
    EXPECT_GE(lyric_services.request_count(), 2u);

    // A steady track sends nothing more.
    const std::size_t settled = events.size();
    for (int i = 0; i < 5; ++i) {
        media_loop_tick(deps, state);
    }
    EXPECT_EQ(events.size(), settled);
}

} // namespace
} // namespace capsulon
