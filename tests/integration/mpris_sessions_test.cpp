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
#include "platform/linux/mpris_values.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace capsulon {
namespace {

// Offers no window titles, so what current_media_info returns in these tests has to come from the
// MPRIS sessions.
struct NoWindows final : PlayerWindowTitles {
    std::vector<std::string> player_titles() override { return {}; }
};

// Follows one player's values through the listing and then through current_media_info.
// Microseconds are cut to whole milliseconds, not rounded: 215'000'999 gives 215000 and 12'345'678
// gives 12345.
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
    // Ends the test on a wrong count, because the next line indexes the list.
    ASSERT_EQ(list.sessions.size(), 1u);
    const MediaSessionEntry& entry = list.sessions[0];
    // The id keeps the full bus name, which is needed to address the player. The app id drops the
    // instance suffix and is lower-cased, so several instances can share it.
    EXPECT_EQ(entry.id, "org.mpris.MediaPlayer2.Alpha.instance42");
    EXPECT_EQ(entry.app_id, "alpha");
    EXPECT_EQ(entry.title, "Song");
    EXPECT_EQ(entry.artist, "Band, Guest");
    EXPECT_EQ(entry.duration_ms, 215000);
    EXPECT_EQ(entry.position_ms, 12345);
    EXPECT_TRUE(entry.playing);
    EXPECT_EQ(entry.cover_url, "file:///covers/song.png");
    EXPECT_EQ(entry.track_id, "/org/mpris/MediaPlayer2/Track/7");
    EXPECT_EQ(list.current_app_id, "alpha");

    NoWindows windows;
    EXPECT_EQ(current_media_info(sessions, windows),
              (MediaInfo{"Song", "Band, Guest", 215000, 12345, true}));
}

// Listing order and choice are separate: the list runs from the oldest connection to the newest,
// while among playing players the newest one is current.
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

// Status ranks before start order. The paused and the stopped player both connected later, and
// neither displaces the playing one.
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

// The stopped player connected first and is still passed over, so a paused player ranks above a
// stopped one whatever their order.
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
        // Fails the test if a command falls back to a media key instead of reaching the player
        // over D-Bus.
        void press(MediaKey) override { ADD_FAILURE() << "a key was pressed"; }
        void release(MediaKey) override {}
    } keys;
    media_play_pause(sessions, keys);
    media_next(sessions, keys);
    media_prev(sessions, keys);
    // An empty optional means success; a failure would be returned as text. The 61000 ms become
    // 61000000 µs in the call, which also names the current track.
    EXPECT_EQ(media_seek(sessions, 61000), std::nullopt);
    EXPECT_EQ(player.calls(4),
              (std::vector<std::string>{"PlayPause", "Next", "Previous",
                                        "SetPosition /org/mpris/MediaPlayer2/Track/7 61000000"}));
}

// The player's own message must follow the prefix exactly, so any error name that D-Bus or GLib
// puts in front of it has to be gone.
TEST(MprisSessions, RefusedSeekReportsThePlayersReason) {
    PrivateBus bus;
    PlayerSetup setup = player_setup("Alpha", "Song");
    setup.refuse_seek_with = "cannot seek now";
    FakePlayer player(bus.address(), setup);
    MprisSessions sessions(bus.address());
    EXPECT_EQ(media_seek(sessions, 1000), "Seek 失败: cannot seek now");
}

// A bus without players gives its own message, distinct from that of a player refusing the seek.
TEST(MprisSessions, SeekWithoutAnyPlayerHasNoSession) {
    PrivateBus bus;
    MprisSessions sessions(bus.address());
    EXPECT_TRUE(sessions.list_sessions().sessions.empty());
    EXPECT_EQ(media_seek(sessions, 1000), "没有活跃的媒体会话");
}

// The socket path does not exist. Building the object must still succeed, and afterwards it
// behaves as it does on a bus without players.
TEST(MprisSessions, UnreachableBusMeansNoSessions) {
    MprisSessions sessions("unix:path=/nonexistent/capsulon-test-bus");
    EXPECT_TRUE(sessions.list_sessions().sessions.empty());
    EXPECT_EQ(media_seek(sessions, 1000), "没有活跃的媒体会话");
}

TEST(MprisSessions, CoverComesFromThePlayersArtFile) {
    TempFolder folder;
    const auto cover = folder.path() / "cover.png";
    // The explicit length takes exactly the four bytes 89 50 4E 47. Their base64 form is
    // "iVBORw==": three bytes fill the first four characters, and the single byte left over needs
    // two padding signs.
    write_text(cover, std::string("\x89PNG", 4));
    PrivateBus bus;
    PlayerSetup setup = player_setup("Alpha", "Song");
    setup.art_url = "file://" + cover.string();
    FakePlayer player(bus.address(), setup);
    MprisSessions sessions(bus.address());
    EXPECT_EQ(read_cover_thumbnail(sessions, nullptr), "data:image/png;base64,iVBORw==");
}

// The title is set although a silent player does not deliver it. A listing that shows "Unheard"
// therefore proves that the player has started to answer.
PlayerSetup silent_player(std::string name) {
    PlayerSetup setup = player_setup(std::move(name), "Unheard");
    setup.silent = true;
    return setup;
}

// Lists until `done` holds for the listing, or gives up after a while.
template <typename Done> MediaSessionList list_until(MprisSessions& sessions, Done done) {
    // The steady clock keeps the limit right if the system time is changed. The limit is generous
    // because it is reached only when a test is about to fail.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Lists once before looking at the clock, so there is a result even if the time has already
    // run out.
    MediaSessionList list = sessions.list_sessions();
    while (!done(list) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        list = sessions.list_sessions();
    }
    // This is the last listing taken, whether or not it satisfied the condition. Callers that
    // depend on the condition must check the result again.
    return list;
}

// The answering player sits between silent ones in connection order, so reading it must not depend
// on those before or after it. The first listing is left out of the timing, since it is the one
// that finds out who is stuck.
TEST(MprisStuckPlayers, AnsweringPlayerIsReadAndControlledWhileOthersNeverAnswer) {
    PrivateBus bus;
    FakePlayer first(bus.address(), silent_player("stuckone"));
    PlayerSetup setup = player_setup("Alpha", "Song");
    setup.artists = {"Band"};
    setup.position_us = 61'000'000;
    FakePlayer answering(bus.address(), setup);
    FakePlayer second(bus.address(), silent_player("stucktwo"));
    FakePlayer third(bus.address(), silent_player("stuckthree"));
    MprisSessions sessions(bus.address());
    NoWindows windows;

    const MediaSessionList list = sessions.list_sessions();
    ASSERT_EQ(list.sessions.size(), 4u);
    // The stuck players are listed without values, in their place.
    EXPECT_EQ(list.sessions[0].app_id, "stuckone");
    // A player without values still keeps its place in the list, so the answering one is found at
    // index 1.
    EXPECT_EQ(list.sessions[0].title, "");
    EXPECT_FALSE(list.sessions[0].playing);
    EXPECT_EQ(list.sessions[1].title, "Song");
    EXPECT_EQ(list.current_app_id, "alpha");

    // Once known to be stuck they are no longer waited for: were they read one
    // after another, each of these rounds would take three read time-outs.
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(current_media_info(sessions, windows),
                  (MediaInfo{"Song", "Band", 0, 61000, true}));
    }
    // The seek is inside the timed span as well: choosing the player to control must not wait for
    // the stuck ones either.
    EXPECT_EQ(media_seek(sessions, 1500), std::nullopt);
    // Waiting for them would take fifteen time-outs; the bound leaves a slow machine room.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(10 * mpris_read_timeout_ms));
    EXPECT_EQ(answering.calls(1),
              (std::vector<std::string>{"SetPosition /org/mpris/MediaPlayer2/Track/7 1500000"}));
}

// Four callers share one sessions object while one player is stuck. A caller that arrives during
// another's read must still get the answering player, not an empty or half-filled listing.
TEST(MprisStuckPlayers, ListingsFromSeveralThreadsAtOnceAllSeeTheAnsweringPlayer) {
    PrivateBus bus;
    FakePlayer stuck(bus.address(), silent_player("stuck"));
    FakePlayer answering(bus.address(), player_setup("Alpha", "Song"));
    MprisSessions sessions(bus.address());
    // Declared after sessions and so destroyed before it. The destructor of a future from
    // std::async waits for its task, which keeps sessions alive for the threads that use it by
    // reference.
    std::vector<std::future<std::optional<std::string>>> titles;
    for (int caller = 0; caller < 4; ++caller) {
        titles.push_back(
            std::async(std::launch::async, [&sessions]() -> std::optional<std::string> {
                const auto session = find_media_session(sessions);
                // A missing session becomes an empty optional, which does not equal "Song", so the
                // comparison below fails instead of dereferencing nothing.
                return session ? std::optional(session->title) : std::nullopt;
            }));
    }
    for (auto& title : titles) {
        EXPECT_EQ(title.get(), "Song");
    }
}

// Being marked as stuck must not be final. The player is first listed without values and not
// chosen; once it answers, a later listing has to pick up its title.
TEST(MprisStuckPlayers, StuckPlayerThatAnswersAgainIsReadAgain) {
    PrivateBus bus;
    FakePlayer player(bus.address(), silent_player("Alpha"));
    MprisSessions sessions(bus.address());
    const MediaSessionList before = sessions.list_sessions();
    ASSERT_EQ(before.sessions.size(), 1u);
    EXPECT_EQ(before.sessions[0].title, "");
    EXPECT_FALSE(find_media_session(before).has_value());

    player.set_silent(false);
    // Polls because the recovery need not show in the very next listing.
    const MediaSessionList after = list_until(sessions, [](const MediaSessionList& list) {
        return find_media_session(list).has_value();
    });
    ASSERT_TRUE(find_media_session(after).has_value());
    EXPECT_EQ(find_media_session(after)->title, "Unheard");
}

TEST(MprisStuckPlayers, PlayerThatLeavesIsNoLongerListed) {
    PrivateBus bus;
    // Held by pointer so that this player can leave the bus in the middle of the test while the
    // other one stays.
    auto leaving = std::make_unique<FakePlayer>(bus.address(), player_setup("leaving", "Gone"));
    FakePlayer staying(bus.address(), player_setup("staying", "Here"));
    MprisSessions sessions(bus.address());
    EXPECT_EQ(sessions.list_sessions().sessions.size(), 2u);
    leaving.reset();
    // The news that a name has lost its owner arrives from the bus on its own time, so the count
    // is polled instead of checked at once.
    const MediaSessionList left = list_until(
        sessions, [](const MediaSessionList& list) { return list.sessions.size() == 1; });
    ASSERT_EQ(left.sessions.size(), 1u);
    EXPECT_EQ(left.sessions[0].title, "Here");
}

// Reads a player answered after the first `skip`.
std::vector<std::string> reads_after(const FakePlayer& player, std::size_t skip) {
    const std::vector<std::string> all = player.reads();
    // The start is capped at the number of reads, so a skip beyond the end gives an empty list and
    // not an invalid range.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())), all.end()};
}

// Counts what is asked of the player, not just what is shown. Everything is read in full once;
// after that a playing track costs at most one position read a listing, and a paused one costs
// nothing.
TEST(MprisSignals, ASteadyTrackIsAskedOnlyForItsPositionWhilePlayingAndForNothingWhilePaused) {
    PrivateBus bus;
    PlayerSetup setup = player_setup("Alpha", "Song");
    setup.position_us = 5'000'000;
    FakePlayer player(bus.address(), setup);
    MprisSessions sessions(bus.address());
    EXPECT_EQ(sessions.list_sessions().sessions.at(0).title, "Song");
    EXPECT_EQ(player.reads(), (std::vector<std::string>{"GetAll"}));

    // MPRIS players do not announce ordinary progress through property change signals, so the move
    // to 7000 ms has to be found by asking.
    player.change([](PlayerSetup& values) { values.position_us = 7'000'000; });
    const MediaSessionList moved = list_until(sessions, [](const MediaSessionList& list) {
        return list.sessions.at(0).position_ms == 7000;
    });
    EXPECT_EQ(moved.sessions.at(0).position_ms, 7000);
    // Taken after the wait above, whose number of reads depends on timing, so that the five
    // listings are counted on their own.
    const std::size_t before = player.reads().size();
    for (int tick = 0; tick < 5; ++tick) {
        EXPECT_EQ(sessions.list_sessions().sessions.at(0).title, "Song");
    }
    // One position read a listing; on a slow machine a read still on its way is not asked again.
    const std::vector<std::string> playing_reads = reads_after(player, before);
    EXPECT_FALSE(playing_reads.empty());
    EXPECT_LE(playing_reads.size(), 5u);
    // Comparing the count with the size shows that no other kind of read is mixed in with the
    // position reads.
    EXPECT_EQ(std::count(playing_reads.begin(), playing_reads.end(), "Get Position"),
              static_cast<long>(playing_reads.size()));

    player.change([](PlayerSetup& values) { values.status = "Paused"; });
    list_until(sessions, [](const MediaSessionList& list) { return !list.sessions.at(0).playing; });
    (void)sessions.list_sessions(); // the position as it stopped, read once
    // Counted after the extra listing, so the final position read made on pausing is not held
    // against the paused player.
    const std::size_t paused = player.reads().size();
    for (int tick = 0; tick < 5; ++tick) {
        EXPECT_FALSE(sessions.list_sessions().sessions.at(0).playing);
    }
    EXPECT_EQ(reads_after(player, paused), std::vector<std::string>{});
    const std::vector<std::string> all_reads = player.reads();
    // The single GetAll is the one from the first listing. The pause was therefore learned without
    // a second full read.
    EXPECT_EQ(std::count(all_reads.begin(), all_reads.end(), "GetAll"), 1);
}

// Runs the same change twice. When the signal carries the new values, the first GetAll stays the
// only one; when it just names the properties, a second GetAll is needed to fetch them.
TEST(MprisSignals, ChangesArriveWithTheirSignalsAndChangesWithoutValuesAreReadInFull) {
    struct Case {
        const char* name;
        bool values_in_signal;
        long full_reads;
    };
    for (const Case& c : {Case{"values carried by the signal", true, 1},
                          Case{"values only named by the signal", false, 2}}) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        // The player starts out paused and the change does not touch its status. The check on
        // playing below shows that a partial change leaves the other values alone.
        PlayerSetup setup = player_setup("Alpha", "Song", "Paused");
        setup.artists = {"Band"};
        FakePlayer player(bus.address(), setup);
        MprisSessions sessions(bus.address());
        EXPECT_EQ(sessions.list_sessions().sessions.at(0).title, "Song");
        player.change(
            [](PlayerSetup& values) {
                values.title = "Next song";
                values.artists = {"Other band"};
                values.length_us = 180'000'000;
            },
            c.values_in_signal);
        const MediaSessionList changed = list_until(sessions, [](const MediaSessionList& list) {
            return list.sessions.at(0).title == "Next song";
        });
        const MediaSessionEntry& entry = changed.sessions.at(0);
        EXPECT_EQ(entry.title, "Next song");
        EXPECT_EQ(entry.artist, "Other band");
        EXPECT_EQ(entry.duration_ms, 180000);
        EXPECT_FALSE(entry.playing);
        const std::vector<std::string> reads = player.reads();
        EXPECT_EQ(std::count(reads.begin(), reads.end(), "GetAll"), c.full_reads);
    }
}

// Paused players are not polled for their position, so a seek has to bring it along: 42'000'000 µs
// arrive as 42000 ms while the first GetAll stays the only read.
TEST(MprisSignals, ASeekOfAPausedPlayerMovesItsPositionWithoutAskingIt) {
    PrivateBus bus;
    FakePlayer player(bus.address(), player_setup("Alpha", "Song", "Paused"));
    MprisSessions sessions(bus.address());
    EXPECT_EQ(sessions.list_sessions().sessions.at(0).position_ms, 0);
    player.seek(42'000'000);
    const MediaSessionList sought = list_until(sessions, [](const MediaSessionList& list) {
        return list.sessions.at(0).position_ms == 42000;
    });
    EXPECT_EQ(sought.sessions.at(0).position_ms, 42000);
    EXPECT_EQ(player.reads(), (std::vector<std::string>{"GetAll"}));
}

// Both players ask for the same bus name, and the second waits in the bus's queue. When the first
// leaves, the name gets a new owner without the name itself changing, so values kept under it must
// be dropped.
TEST(MprisSignals, ANameTakenOverByAnotherPlayerIsReadAfresh) {
    PrivateBus bus;
    auto first = std::make_unique<FakePlayer>(bus.address(), player_setup("Alpha", "Old"));
    FakePlayer waiting(bus.address(), player_setup("Alpha", "New")); // queued for the name
    MprisSessions sessions(bus.address());
    EXPECT_EQ(sessions.list_sessions().sessions.at(0).title, "Old");
    first.reset();
    const MediaSessionList taken = list_until(sessions, [](const MediaSessionList& list) {
        // Tests for an empty list first, since at(0) throws on one and the name may briefly be
        // missing during the handover.
        return !list.sessions.empty() && list.sessions.at(0).title == "New";
    });
    ASSERT_EQ(taken.sessions.size(), 1u);
    EXPECT_EQ(taken.sessions.at(0).title, "New");
}

// Both instances share the app id "vlc", so it cannot tell them apart. The choice and the command
// have to go by current_id, the full bus name.
TEST(MprisInstances, OfTwoPlayingInstancesOfOnePlayerTheOneStartedLastIsChosenAndControlled) {
    PrivateBus bus;
    FakePlayer older(bus.address(), player_setup("vlc", "Older"));
    FakePlayer newer(bus.address(), player_setup("vlc.instance4242", "Newer"));
    MprisSessions sessions(bus.address());
    const MediaSessionList list = sessions.list_sessions();
    EXPECT_EQ(list.current_app_id, "vlc");
    EXPECT_EQ(list.current_id, "org.mpris.MediaPlayer2.vlc.instance4242");
    EXPECT_EQ(find_media_session(list)->title, "Newer");
    struct NoKeys final : KeySender {
        void press(MediaKey) override { ADD_FAILURE() << "a key was pressed"; }
        void release(MediaKey) override {}
    } keys;
    media_play_pause(sessions, keys);
    EXPECT_EQ(newer.calls(1), (std::vector<std::string>{"PlayPause"}));
    // Without this check, a command sent to both instances would pass unnoticed.
    EXPECT_EQ(older.calls(0), std::vector<std::string>{});
}

// Names a listing shows, as "app id:title", in its order.
std::vector<std::string> listed_players(const MediaSessionList& list) {
    std::vector<std::string> players;
    for (const MediaSessionEntry& entry : list.sessions) {
        players.push_back(entry.app_id + ":" + entry.title);
    }
    return players;
}

// A bare player name owned by a connection of its own, which can give it up
// and stay connected.
class OwnedName {
  public:
    // Opens a connection of its own instead of GLib's shared one. The message bus flag makes GLib
    // register with the bus, which the bus requires before it accepts RequestName.
    OwnedName(const std::string& address, std::string name)
        : name_(std::move(name)),
          connection_(g_dbus_connection_new_for_address_sync(
              address.c_str(),
              static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
              nullptr, nullptr, nullptr)) {
        call_bus("RequestName", g_variant_new("(su)", name_.c_str(), 0u));
    }
    ~OwnedName() {
        // Closing explicitly makes the connection leave the bus here and now; dropping the
        // reference alone would leave that to whoever else still holds one.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    // A copy would close and release the same connection a second time.
    OwnedName(const OwnedName&) = delete;
    OwnedName& operator=(const OwnedName&) = delete;

    // Gives up the name while the connection stays open. A listing that only noticed closed
    // connections would miss this.
    void release() { call_bus("ReleaseName", g_variant_new("(s)", name_.c_str())); }

  private:
    // The parameters arrive as a floating reference, which the call takes over, so they are not
    // released here. The reply belongs to the caller and is. The function must return void because
    // ASSERT_NE leaves it with a plain return, which is also why the constructor does not assert
    // directly.
    void call_bus(const char* method, GVariant* parameters) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        ASSERT_NE(reply, nullptr) << method;
        g_variant_unref(reply);
    }

    std::string name_;
    GDBusConnection* connection_;
};

// Players that come and go on a private bus while a listing follows them.
struct ChangingPlayers {
    void start(const std::string& name, const std::string& title) {
        // Players are appended and keep their slot when reset, so the cases can remove the one
        // that started first as players[0].
        players.push_back(std::make_unique<FakePlayer>(bus.address(), player_setup(name, title)));
    }

    // Declared first and so destroyed last: the players and the bare name leave while their bus is
    // still running.
    PrivateBus bus;
    std::vector<std::unique_ptr<FakePlayer>> players; // in the order they started
    std::unique_ptr<OwnedName> bare;
};

TEST(MprisPlayerNames, ListingFollowsPlayersThatComeAndGo) {
    struct Case {
        const char* name;
        // Runs before the sessions object exists, so these players must be found by its first
        // listing. What the change step does happens afterwards and has to be picked up while
        // running.
        std::function<void(ChangingPlayers&)> before; // ahead of the sessions object
        std::vector<std::string> listed_before;
        std::function<void(ChangingPlayers&)> change;
        std::vector<std::string> listed_after;
    };
    const std::vector<Case> cases = {
        {"a player that starts later is listed after the others",
         [](ChangingPlayers& bus) { bus.start("first", "One"); },
         {"first:One"},
         [](ChangingPlayers& bus) { bus.start("later", "Two"); },
         {"first:One", "later:Two"}},
        {"a player whose process is gone is no longer listed",
         [](ChangingPlayers& bus) {
             bus.start("first", "One");
             bus.start("second", "Two");
         },
         {"first:One", "second:Two"},
         [](ChangingPlayers& bus) { bus.players[0].reset(); },
         {"second:Two"}},
        {"a name given up by a connection that stays is no longer listed",
         [](ChangingPlayers& bus) {
             bus.start("first", "One");
             // This connection owns a player name but serves no player interface, so it is listed
             // without a title.
             bus.bare =
                 std::make_unique<OwnedName>(bus.bus.address(), "org.mpris.MediaPlayer2.bare");
         },
         {"first:One", "bare:"},
         [](ChangingPlayers& bus) { bus.bare->release(); },
         {"first:One"}},
        {"a name handed to an owner that connected before another player stays ahead of it",
         [](ChangingPlayers& bus) {
             bus.start("first", "One");
             // Connects before "second" does. When it inherits the name, its connection is still
             // the older one, so the entry stays in front.
             bus.start("first", "Replacement"); // waits in the queue for the name
             bus.start("second", "Two");
         },
         {"first:One", "second:Two"},
         [](ChangingPlayers& bus) { bus.players[0].reset(); },
         {"first:Replacement", "second:Two"}},
        {"a name handed to an owner that connected after another player moves behind it",
         [](ChangingPlayers& bus) {
             bus.start("first", "One");
             bus.start("second", "Two");
             // Connects after "second" does. The listing goes by the age of the owner's connection
             // and not of the name, so the inherited entry moves to the back.
             bus.start("first", "Replacement"); // waits in the queue for the name
         },
         {"first:One", "second:Two"},
         [](ChangingPlayers& bus) { bus.players[0].reset(); },
         {"second:Two", "first:Replacement"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bus for every case, declared before sessions so that it outlives it.
        ChangingPlayers players;
        c.before(players);
        MprisSessions sessions(players.bus.address());
        // The first listing must already be complete and is not polled. The one after the change
        // is, because news from the bus takes time to arrive.
        EXPECT_EQ(listed_players(sessions.list_sessions()), c.listed_before);
        c.change(players);
        const MediaSessionList after = list_until(sessions, [&c](const MediaSessionList& list) {
            return listed_players(list) == c.listed_after;
        });
        EXPECT_EQ(listed_players(after), c.listed_after);
    }
}

// A dbus-daemon on a socket path of its own, which can stop and start again
// at the same address.
class RestartableBus {
  public:
    RestartableBus() { start(); }
    // Stops the daemon while folder_ still exists, since members are destroyed after this body has
    // run; the socket lies in that folder.
    ~RestartableBus() { stop(); }
    RestartableBus(const RestartableBus&) = delete;
    RestartableBus& operator=(const RestartableBus&) = delete;

    // The path depends on the folder alone, so it is the same before and after a restart. Clients
    // that know just this address can find the new daemon.
    std::string address() const { return "unix:path=" + socket().string(); }

    void start() {
        const std::string listen = "--address=" + address();
        // The --nofork option keeps the daemon as the direct child, so the signal and the wait in
        // stop() reach the daemon itself. Its standard output is piped because start() reads the
        // address line from it.
        daemon_ = g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                 G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                   nullptr, "dbus-daemon", "--session", "--nofork",
                                   "--print-address", listen.c_str(), nullptr);
        ASSERT_NE(daemon_, nullptr);
        // It prints its address once it listens.
        GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
        // The pipe belongs to the subprocess. Without this setting, releasing the reader below
        // would close it under a daemon that is still running.
        g_filter_input_stream_set_close_base_stream(G_FILTER_INPUT_STREAM(lines), FALSE);
        // Blocks until the line is there, so clients can connect as soon as start() returns. A
        // null line means that the daemon ended without printing one.
        char* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
        EXPECT_NE(line, nullptr);
        g_free(line);
        g_object_unref(lines);
    }

    void stop() {
        // A test may stop the bus itself before the destructor does so again; the second call
        // finds no daemon and returns.
        if (daemon_ == nullptr) {
            return;
        }
        g_subprocess_send_signal(daemon_, SIGTERM);
        // Waits for the process to end, so that the old daemon is gone before its socket file is
        // removed and a new one starts on the same path.
        g_subprocess_wait(daemon_, nullptr, nullptr);
        g_clear_object(&daemon_);
        // A leftover socket file would keep the next daemon from binding to this path. If the
        // daemon has already removed it, this does nothing.
        std::filesystem::remove(socket());
    }

  private:
    std::filesystem::path socket() const { return folder_.path() / "bus"; }

    TempFolder folder_;
    GSubprocess* daemon_ = nullptr;
};

// One sessions object lives through both daemons. It has to notice the lost connection, connect
// again to the same address and forget the player of the first bus.
TEST(MprisPlayerNames, PlayersOnARestartedBusAreListed) {
    RestartableBus bus;
    MprisSessions sessions(bus.address());
    const std::vector<std::string> before = {"before:One"};
    const std::vector<std::string> after = {"after:Two"};
    {
        FakePlayer player(bus.address(), player_setup("before", "One"));
        EXPECT_EQ(listed_players(sessions.list_sessions()), before);
        // Stops the bus while the player is still connected, so the sessions object loses the bus
        // itself and does not see a player leaving in good order.
        bus.stop();
    }
    bus.start();
    FakePlayer player(bus.address(), player_setup("after", "Two"));
    const MediaSessionList listed = list_until(
        sessions, [&after](const MediaSessionList& list) { return listed_players(list) == after; });
    EXPECT_EQ(listed_players(listed), after);
}

// GLib hands out new values with a floating reference that nobody owns yet. Sinking it makes this
// object the owner, and the destructor releases it. A null pointer is allowed and stands for a
// missing property.
struct OwnedValue {
    explicit OwnedValue(GVariant* floating)
        : value(floating ? g_variant_ref_sink(floating) : nullptr) {}
    ~OwnedValue() {
        if (value != nullptr) {
            g_variant_unref(value);
        }
    }
    // A copy would release the same reference twice.
    OwnedValue(const OwnedValue&) = delete;
    OwnedValue& operator=(const OwnedValue&) = delete;
    GVariant* value;
};

// Zero stands for unknown. Values that fit are divided by 1000 towards zero, so 2'500'000.9 gives
// 2500 and -1'500'000 gives -1500. Values outside the signed 64-bit range, NaN, infinities and
// text give 0; the text is not parsed, although it looks like a number.
TEST(MprisValues, TimesThatCannotBeAreUnknown) {
    constexpr auto int64_max = std::numeric_limits<std::int64_t>::max();
    // The first double beyond the signed 64-bit range. The largest 64-bit integer has no exact
    // double and rounds up to this value, so a range check must exclude it. By contrast, -9.2e18
    // lies just inside the lower end and is converted.
    constexpr double two_to_the_63 = 9223372036854775808.0;
    struct Case {
        const char* name;
        GVariant* value;
        std::int64_t expected_ms;
    };
    const std::vector<Case> cases = {
        {"int64", g_variant_new_int64(215'000'999), 215000},
        {"negative int64", g_variant_new_int64(-5'000'000), -5000},
        {"int64 lowest", g_variant_new_int64(std::numeric_limits<std::int64_t>::min()),
         std::numeric_limits<std::int64_t>::min() / 1000},
        {"uint64 at int64 max", g_variant_new_uint64(static_cast<guint64>(int64_max)),
         int64_max / 1000},
        {"uint64 above int64 max", g_variant_new_uint64(static_cast<guint64>(int64_max) + 1), 0},
        {"uint64 max", g_variant_new_uint64(std::numeric_limits<guint64>::max()), 0},
        {"int32", g_variant_new_int32(-1'500'000), -1500},
        {"uint32", g_variant_new_uint32(4'000'000'000u), 4'000'000},
        {"double", g_variant_new_double(2'500'000.9), 2500},
        {"double 1e300", g_variant_new_double(1e300), 0},
        {"double -1e300", g_variant_new_double(-1e300), 0},
        {"double 2^63", g_variant_new_double(two_to_the_63), 0},
        {"double -9.2e18", g_variant_new_double(-9.2e18), -9'200'000'000'000'000},
        {"double NaN", g_variant_new_double(std::nan("")), 0},
        {"double infinity", g_variant_new_double(std::numeric_limits<double>::infinity()), 0},
        {"double -infinity", g_variant_new_double(-std::numeric_limits<double>::infinity()), 0},
        {"text", g_variant_new_string("215000000"), 0},
        {"missing", nullptr, 0},
    };
    for (const Case& c : cases) {
        // Takes over the floating value of the case, so each one is released at the end of its
        // round.
        const OwnedValue value(c.value);
        EXPECT_EQ(mpris_milliseconds(value.value), c.expected_ms) << c.name;
    }
}

// Sends impossible times through the whole property map. They become 0 one by one, and the title
// and the playing state beside them are still read.
TEST(MprisValues, OutOfRangeLengthAndPositionOfAPlayerAreUnknown) {
    GVariantBuilder metadata;
    g_variant_builder_init(&metadata, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&metadata, "{sv}", "xesam:title", g_variant_new_string("Song"));
    g_variant_builder_add(&metadata, "{sv}", "mpris:length", g_variant_new_double(1e300));
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "PlaybackStatus", g_variant_new_string("Playing"));
    // Ending the metadata builder gives a floating value that the outer builder takes over, so it
    // needs no release of its own.
    g_variant_builder_add(&properties, "{sv}", "Metadata", g_variant_builder_end(&metadata));
    g_variant_builder_add(&properties, "{sv}", "Position",
                          g_variant_new_uint64(std::numeric_limits<guint64>::max()));
    const OwnedValue all(g_variant_builder_end(&properties));
    const MprisPlayerValues values = mpris_player_values(all.value);
    EXPECT_EQ(values.entry.title, "Song");
    EXPECT_TRUE(values.entry.playing);
    EXPECT_EQ(values.entry.duration_ms, 0);
    EXPECT_EQ(values.entry.position_ms, 0);
}

// Reads a track with an id and an address, then applies a change that has neither. The path "/0"
// counts as a real id; the NoTrack path, which MPRIS reserves for the absence of a track, becomes
// an empty one.
TEST(MprisValues, TheTrackIsKnownByItsIdAndAddressAndTheNoTrackIdIsNone) {
    GVariantBuilder metadata;
    g_variant_builder_init(&metadata, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&metadata, "{sv}", "mpris:trackid", g_variant_new_object_path("/0"));
    g_variant_builder_add(&metadata, "{sv}", "xesam:url",
                          g_variant_new_string("file:///music/song.flac"));
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&changed, "{sv}", "Metadata", g_variant_builder_end(&metadata));
    const OwnedValue first(g_variant_builder_end(&changed));
    MprisPlayerValues values = mpris_player_values(first.value);
    EXPECT_EQ(values.entry.track_id, "/0");
    EXPECT_EQ(values.entry.url, "file:///music/song.flac");

    // A builder that has been ended can be initialised again, so the same two serve for the second
    // map.
    g_variant_builder_init(&metadata, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&metadata, "{sv}", "mpris:trackid",
                          g_variant_new_object_path("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&changed, "{sv}", "Metadata", g_variant_builder_end(&metadata));
    const OwnedValue second(g_variant_builder_end(&changed));
    // Updates values in place. New metadata replaces the old as a whole: the address is absent
    // from the second map, so keeping the earlier one would tie it to the wrong track.
    apply_mpris_changes(second.value, values);
    EXPECT_EQ(values.entry.track_id, "");
    EXPECT_EQ(values.entry.url, "") << "a new track without an address has none";
}

// The instance suffix is dropped before the last part is taken, so "chromium.instance1234" gives
// "chromium" and not the instance.
TEST(MprisAppId, LastPartWithoutInstanceLowerCased) {
    EXPECT_EQ(mpris_app_id("org.mpris.MediaPlayer2.Spotify"), "spotify");
    EXPECT_EQ(mpris_app_id("org.mpris.MediaPlayer2.chromium.instance1234"), "chromium");
    EXPECT_EQ(mpris_app_id("org.mpris.MediaPlayer2.vlc"), "vlc");
}

} // namespace
} // namespace capsulon
