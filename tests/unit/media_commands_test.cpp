// The playback and master-volume commands against fake sessions, keys and volume.
#include "fakes/fake_media_sessions.h"
#include "fakes/recording_key_sender.h"
#include "media/media_commands.h"

#include <gtest/gtest.h>

namespace capsulon {
namespace {

// Holds a level and an optional failure that makes both reading and setting fail. It stores what
// it is given without clamping, so a clamped value in a test is the command's doing.
class FakeVolume final : public MasterVolume {
  public:
    VolumeReading get_level() override {
        if (failure) {
            return *failure;
        }
        return level;
    }
    std::optional<std::string> set_level(float next) override {
        if (failure) {
            return failure;
        }
        level = next;
        return std::nullopt;
    }
    float level = 0.25F;
    std::optional<std::string> failure;
};

MediaSessionEntry entry(std::string id, std::string title, bool playing) {
    MediaSessionEntry session;
    session.id = std::move(id);
    session.title = std::move(title);
    session.playing = playing;
    return session;
}

// Registers the commands against the fixture's own fakes. The commands keep pointers to them, so
// the table must not be used after the fixture is gone. The constructor body runs once all members
// exist, which makes it fine to declare the table last.
class MediaCommandsTest : public testing::Test {
  protected:
    MediaCommandsTest() { add_media_commands(table, {&sessions, &keys, &volume}); }

    // Runs a command's body directly, without the window check or thread choice a real call goes
    // through. An unregistered name fails the test and does not dereference null.
    CommandOutcome call(const std::string& name, CommandArgs args = {}) {
        const CommandEntry* command = table.find(name);
        if (command == nullptr) {
            ADD_FAILURE() << name << " is not registered";
            return {};
        }
        return command->body(args);
    }

    FakeMediaSessions sessions;
    RecordingKeySender keys;
    FakeVolume volume;
    CommandTable table;
};

TEST_F(MediaCommandsTest, SkipAndToggleGoToTheChosenSessionElsePressTheKey) {
    struct Case {
        const char* command;
        const char* request;
        MediaKey key;
    };
    for (const Case& c : {Case{"media_next", "next", MediaKey::next_track},
                          Case{"media_prev", "previous", MediaKey::previous_track},
                          Case{"media_play_pause", "play_pause", MediaKey::play_pause}}) {
        // New fakes for each command, so that the recorded keys and requests of one case do not
        // leak into the next.
        FakeMediaSessions fresh;
        RecordingKeySender fresh_keys;
        CommandTable own;
        add_media_commands(own, {&fresh, &fresh_keys, &volume});

        // Only a paused session without text, which counts as none: the key.
        fresh.set({{entry("idle", "", false)}, std::nullopt, std::nullopt});
        EXPECT_EQ(own.find(c.command)->body({}), reply_null()) << c.command;
        // A key is sent as a press followed by a release.
        EXPECT_EQ(fresh_keys.events(), (std::vector{KeyEvent{c.key, true}, KeyEvent{c.key, false}}))
            << c.command;
        EXPECT_TRUE(fresh.requests().empty()) << c.command;

        // A playing session without text is chosen over a paused one with text.
        fresh.set({{entry("paused", "Song", false), entry("playing", "", true)},
                   std::nullopt,
                   std::nullopt});
        EXPECT_EQ(own.find(c.command)->body({}), reply_null()) << c.command;
        // The request names the chosen session. The position stays 0 because only seeking carries
        // one.
        EXPECT_EQ(fresh.requests(), (std::vector{SessionRequest{"playing", c.request, 0}}))
            << c.command;
        // Still the two events from the first half: a request to a session replaces the key and is
        // not sent along with it.
        EXPECT_EQ(fresh_keys.events().size(), 2u) << c.command;
    }
}

TEST_F(MediaCommandsTest, SeekWithoutASessionIsRejected) {
    CommandArgs args;
    args.add("positionMs", std::int64_t{5000});
    // Unlike skipping, seeking has no key to fall back on, so a missing session is an error.
    EXPECT_EQ(call("media_seek", args), reply_error("没有活跃的媒体会话"));
    EXPECT_TRUE(sessions.requests().empty());
}

TEST_F(MediaCommandsTest, SeekReachesTheSessionAndReportsItsFailure) {
    sessions.set({{entry("player", "Song", true)}, std::nullopt, std::nullopt});
    CommandArgs args;
    args.add("positionMs", std::int64_t{61000});
    EXPECT_EQ(call("media_seek", args), reply_null());
    // The position reaches the session in milliseconds, unchanged.
    EXPECT_EQ(sessions.requests(), (std::vector{SessionRequest{"player", "seek", 61000}}));

    sessions.fail_seeks_with("Timeout was reached");
    // The session's own error text is kept behind a fixed prefix.
    EXPECT_EQ(call("media_seek", args), reply_error("Seek 失败: Timeout was reached"));
}

TEST_F(MediaCommandsTest, VolumeIsReadAsSinglePrecisionAndSetClamped) {
    EXPECT_EQ(call("media_get_volume"), reply_f32(0.25F));
    // Values outside 0 to 1 are pulled to the nearer bound and still reply null. 0.6F must come
    // back bit for bit, so the value may not be altered on its way.
    for (const auto& [asked, stored] :
         {std::pair{1.7F, 1.0F}, std::pair{-0.2F, 0.0F}, std::pair{0.6F, 0.6F}}) {
        CommandArgs args;
        args.add("volume", asked);
        EXPECT_EQ(call("media_set_volume", args), reply_null());
        EXPECT_EQ(volume.level, stored) << asked;
    }
}

TEST_F(MediaCommandsTest, VolumeErrorsRejectTheCallWithTheirText) {
    // One failure serves both commands, and each passes the text on without a prefix, unlike
    // seeking.
    volume.failure = "GetDefaultAudioEndpoint failed: no default playback device";
    EXPECT_EQ(call("media_get_volume"),
              reply_error("GetDefaultAudioEndpoint failed: no default playback device"));
    CommandArgs args;
    args.add("volume", 0.5F);
    EXPECT_EQ(call("media_set_volume", args),
              reply_error("GetDefaultAudioEndpoint failed: no default playback device"));
}

TEST_F(MediaCommandsTest, EntriesDeclareTheirArgumentsAndRunOffTheDeliveringThread) {
    // The declared argument names and types have to agree with what the bodies read, as used in
    // the tests above.
    EXPECT_EQ(table.find("media_seek")->args, (std::vector{arg::i64("positionMs")}));
    EXPECT_EQ(table.find("media_set_volume")->args, (std::vector{arg::f32("volume")}));
    for (const char* name : {"media_next", "media_prev", "media_play_pause", "media_seek",
                             "media_get_volume", "media_set_volume"}) {
        ASSERT_NE(table.find(name), nullptr) << name;
        // Each of these commands has to be marked for the worker thread, and none is limited to
        // the settings window.
        EXPECT_EQ(table.find(name)->thread, CommandThread::worker) << name;
        EXPECT_FALSE(table.find(name)->settings_window_only) << name;
    }
}

} // namespace
} // namespace capsulon
