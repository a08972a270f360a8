/*
 * Runs the core commands through invoke_handler, as a page call would, and checks the reply
 * together with what changed in AppState or which keys were sent. The context has no worker pool,
 * so these commands must answer before invoke_handler returns. The fixture's call() relies on that
 * and insists on exactly one reply. Bad arguments, a missing state and a missing key sender are
 * covered too.
 */
#include "app/app_state.h"
#include "app/core_commands.h"
#include "app/dispatcher.h"
#include "fakes/fake_app_handle.h"
#include "fakes/recording_key_sender.h"

#include <gtest/gtest.h>

namespace capsulon {
namespace {

class CoreCommands : public ::testing::Test {
  protected:
    CommandOutcome call(const std::string& name, const std::string& args, bool bytes = false) {
        PageCall page_call;
        page_call.name = name;
        page_call.raw_args = args;
        page_call.bytes_payload = bytes;
        page_call.window_label = "main";
        std::vector<CommandOutcome> replies;
        // The callback writes into a local vector by reference, so a reply that came after this
        // function returned would write to a dead object.
        const bool handled = invoke_handler(table, {&state, &app, nullptr}, page_call,
                                            [&](CommandOutcome o) { replies.push_back(o); });
        EXPECT_TRUE(handled) << name;
        EXPECT_EQ(replies.size(), 1u) << name;
        // The checks above do not stop the test, so an empty list still gets here, and front()
        // must not be called on it.
        return replies.empty() ? CommandOutcome{false, "no reply"} : replies.front();
    }

    // Must stay above table, whose initializer takes its address.
    RecordingKeySender keys;
    CommandTable table = make_command_table(CommandServices{&keys});
    AppState state;
    FakeAppHandle app;
};

TEST_F(CoreCommands, StartDragSetsDragging) {
    EXPECT_EQ(call("start_drag", "{}"), reply_null());
    EXPECT_TRUE(state.dragging->load());
    EXPECT_EQ(call("start_drag", "{}"), reply_null()); // already set: stays set
    EXPECT_TRUE(state.dragging->load());
}

TEST_F(CoreCommands, SetInteractingLocksHoverOnlyWhenActive) {
    EXPECT_EQ(call("set_interacting", R"({"active":false})"), reply_null());
    EXPECT_FALSE(state.interacting->load());
    EXPECT_FALSE(state.hover_locked->load());

    EXPECT_EQ(call("set_interacting", R"({"active":true})"), reply_null());
    EXPECT_TRUE(state.interacting->load());
    EXPECT_TRUE(state.hover_locked->load());

    // Going inactive leaves the lock: only a dismissal or a notice's end clears it.
    EXPECT_EQ(call("set_interacting", R"({"active":false})"), reply_null());
    EXPECT_FALSE(state.interacting->load());
    EXPECT_TRUE(state.hover_locked->load());
}

TEST_F(CoreCommands, SetInteractingRejectsNonBooleansWithoutEffect) {
    // Nothing is converted: neither 1 nor the text "true" passes for a boolean. The arguments are
    // checked before the body runs, so both flags are still unset after all three calls.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"active":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"active":"true"})", "invalid type: string \"true\", expected a boolean"},
        {"{}", "command set_interacting missing required key active"},
    };
    for (const auto& [args, detail] : cases) {
        EXPECT_EQ(call("set_interacting", args),
                  reply_error(std::string("invalid args `active` for command `set_interacting`: ") +
                              detail));
    }
    EXPECT_FALSE(state.interacting->load());
    EXPECT_FALSE(state.hover_locked->load());
}

TEST_F(CoreCommands, StopGenerationClearsTheFlag) {
    EXPECT_EQ(call("ai_stop_generation", "{}"), reply_null()); // nothing streaming
    EXPECT_FALSE(state.ai_generating->load());
    // Set by hand in place of a running answer. The command itself only has to clear the flag, and
    // clearing it twice does no harm.
    state.ai_generating->store(true);
    EXPECT_EQ(call("ai_stop_generation", "{}"), reply_null());
    EXPECT_FALSE(state.ai_generating->load());
}

TEST_F(CoreCommands, VolumeKeysArePressedThenReleasedWhateverThePageSends) {
    // The command takes no arguments, so what the page sends is not looked at: "steps":5 still
    // gives one press and one release, and the empty bytes payload below is accepted. Two calls
    // make four events.
    EXPECT_EQ(call("media_volume_up", R"({"steps":5})"), reply_null());
    EXPECT_EQ(call("media_volume_down", "", /*bytes=*/true), reply_null());
    const std::vector<KeyEvent> expected = {{MediaKey::volume_up, true},
                                            {MediaKey::volume_up, false},
                                            {MediaKey::volume_down, true},
                                            {MediaKey::volume_down, false}};
    EXPECT_EQ(keys.events(), expected);
}

TEST_F(CoreCommands, StateBeforeSetupIsRejectedAndNothingChanges) {
    PageCall page_call;
    page_call.name = "start_drag";
    std::vector<CommandOutcome> replies;
    // The call still counts as handled, because the command exists. The missing state is told
    // through the reply, not through the return value.
    EXPECT_TRUE(invoke_handler(table, {nullptr, &app, nullptr}, page_call,
                               [&](CommandOutcome o) { replies.push_back(o); }));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], reply_error(state_not_registered_text("state", "start_drag")));
}

TEST(CoreCommandsTable, NeedsAKeySender) {
    // Refused while the table is being built, so the mistake shows at startup and not at the first
    // volume key.
    EXPECT_THROW(make_command_table(CommandServices{}), std::logic_error);
}

} // namespace
} // namespace capsulon
