// The MPRIS backend and the media commands against small fake players on a
// private D-Bus bus of their own.
#include "integration/fake_mpris_player.h"
#include "fakes/temp_folder.h"
#include "fakes/test_files.h"
#include "media/cover_art.h"
#include "media/current_track.h"
#include "media/media_commands.h"
#include "platform/key_sender.h"
#include "platform/linux/mpris_sessions.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace capsulon {
namespace {

struct NoWindows final : PlayerWindowTitles {
    std::vector<std::string> player_titles() override { return {}; }
};

TEST(MprisSessions, ReadsThePlayersTrack) {
    PrivateBus bus;
    PlayerSetup setup = player_setup("Alpha.instance42", "Song");
    setup.artists = {"Band", "Guest"};
    setup.length_us = 215'000'999;
    setup.position_us = 12'345'678;
    setup.art_url = "file:///covers/song.png";
    FakePlayer player(bus.address(), setup);
    MprisSessions sessions(bus.address());
    const MediaSessionList list = sessions.list_sessions();
    ASSERT_EQ(list.sessions.size(), 1u);
    const MediaSessionEntry& entry = list.sessions[0];
    EXPECT_EQ(entry.id, "org.mpris.MediaPlayer2.Alpha.instance42");
    EXPECT_EQ(entry.app_id, "alpha");
    EXPECT_EQ(entry.title, "Song");
    EXPECT_EQ(entry.artist, "Band, Guest");
    EXPECT_EQ(entry.duration_ms, 215000);
    EXPECT_EQ(entry.position_ms, 12345);
    EXPECT_TRUE(entry.playing);
    EXPECT_EQ(entry.cover_url, "file:///covers/song.png");
    EXPECT_EQ(list.current_app_id, "alpha");

    NoWindows windows;
    EXPECT_EQ(current_media_info(sessions, windows),
              (MediaInfo{"Song", "Band, Guest", 215000, 12345, true}));
}

TEST(MprisSessions, ThePlayingPlayerThatStartedLastIsCurrentAndChosen) {
    PrivateBus bus;
    FakePlayer first(bus.address(), player_setup("first", "One"));
    FakePlayer second(bus.address(), player_setup("second", "Two"));
    MprisSessions sessions(bus.address());
    const MediaSessionList list = sessions.list_sessions();
    ASSERT_EQ(list.sessions.size(), 2u);
    EXPECT_EQ(list.sessions[0].app_id, "first"); // in the order they connected
    EXPECT_EQ(list.current_app_id, "second");
    EXPECT_EQ(find_media_session(list)->title, "Two");
}

TEST(MprisSessions, APlayingPlayerBeatsAPausedOneThatStartedLater) {
    PrivateBus bus;
    FakePlayer playing(bus.address(), player_setup("playing", "One"));
    FakePlayer paused(bus.address(), player_setup("paused", "Two", "Paused"));
    FakePlayer stopped(bus.address(), player_setup("stopped", "Three", "Stopped"));
    MprisSessions sessions(bus.address());
    const MediaSessionList list = sessions.list_sessions();
    EXPECT_EQ(list.current_app_id, "playing");
    EXPECT_EQ(find_media_session(list)->title, "One");
}

TEST(MprisSessions, WithoutPlayingTheFirstPausedPlayerIsCurrent) {
    PrivateBus bus;
    FakePlayer stopped(bus.address(), player_setup("stopped", "One", "Stopped"));
    FakePlayer paused(bus.address(), player_setup("paused", "Two", "Paused"));
    MprisSessions sessions(bus.address());
    EXPECT_EQ(sessions.list_sessions().current_app_id, "paused");
}

TEST(MprisSessions, SkipToggleAndSeekReachThePlayer) {
    PrivateBus bus;
    FakePlayer player(bus.address(), player_setup("Alpha", "Song"));
    MprisSessions sessions(bus.address());
    struct NoKeys final : KeySender {
        void press(MediaKey) override { ADD_FAILURE() << "a key was pressed"; }
        void release(MediaKey) override {}
    } keys;
    media_play_pause(sessions, keys);
    media_next(sessions, keys);
    media_prev(sessions, keys);
    EXPECT_EQ(media_seek(sessions, 61000), std::nullopt);
    EXPECT_EQ(player.calls(4),
              (std::vector<std::string>{"PlayPause", "Next", "Previous",
                                        "SetPosition /org/mpris/MediaPlayer2/Track/7 61000000"}));
}

TEST(MprisSessions, RefusedSeekReportsThePlayersReason) {
    PrivateBus bus;
    PlayerSetup setup = player_setup("Alpha", "Song");
    setup.refuse_seek_with = "cannot seek now";
    FakePlayer player(bus.address(), setup);
    MprisSessions sessions(bus.address());
    EXPECT_EQ(media_seek(sessions, 1000), "Seek 失败: cannot seek now");
}

TEST(MprisSessions, SeekWithoutAnyPlayerHasNoSession) {
    PrivateBus bus;
    MprisSessions sessions(bus.address());
    EXPECT_TRUE(sessions.list_sessions().sessions.empty());
    EXPECT_EQ(media_seek(sessions, 1000), "没有活跃的媒体会话");
}

TEST(MprisSessions, UnreachableBusMeansNoSessions) {
    MprisSessions sessions("unix:path=/nonexistent/capsulon-test-bus");
    EXPECT_TRUE(sessions.list_sessions().sessions.empty());
    EXPECT_EQ(media_seek(sessions, 1000), "没有活跃的媒体会话");
}

TEST(MprisSessions, CoverComesFromThePlayersArtFile) {
    TempFolder folder;
    const auto cover = folder.path() / "cover.png";
    write_text(cover, std::string("\x89PNG", 4));
    PrivateBus bus;
    PlayerSetup setup = player_setup("Alpha", "Song");
    setup.art_url = "file://" + cover.string();
    FakePlayer player(bus.address(), setup);
    MprisSessions sessions(bus.address());
    EXPECT_EQ(read_cover_thumbnail(sessions, nullptr), "data:image/png;base64,iVBORw==");
}

TEST(MprisAppId, LastPartWithoutInstanceLowerCased) {
    EXPECT_EQ(mpris_app_id("org.mpris.MediaPlayer2.Spotify"), "spotify");
    EXPECT_EQ(mpris_app_id("org.mpris.MediaPlayer2.chromium.instance1234"), "chromium");
    EXPECT_EQ(mpris_app_id("org.mpris.MediaPlayer2.vlc"), "vlc");
}

} // namespace
} // namespace capsulon
