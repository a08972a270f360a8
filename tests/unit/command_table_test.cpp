/*
 * Compares the command table that make_command_table builds with a hand-written list of the
 * commands pages may call. all_commands() holds that list, and fixed counts check its own shape,
 * so a slip in the data can be told from a slip in the table. AllServices owns a fake for each
 * service and lends out pointers to its members, so it has to outlive the table built from it. One
 * test walks the table and compares signatures, another compares the two sets of names, and the
 * last two look at which thread a command runs on.
 */
#include "app/command_table.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_hotkeys.h"
#include "fakes/fake_media_sessions.h"
#include "fakes/fake_secret_store.h"
#include "fakes/recording_event_sink.h"
#include "fakes/recording_key_sender.h"
#include "fakes/recording_process_launcher.h"
#include "fakes/temp_folder.h"
#include "platform/context_menu.h"
#include "platform/master_volume.h"
#include "platform/window_animator.h"
#include "settings/auto_start.h"
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace capsulon {
namespace {

// A row leaves the flag out when a command is open to other windows too. The flag is compared with
// the real entry, so a missing true fails just like a wrong argument.
struct ExpectedCommand {
    std::string name;
    std::vector<ArgSpec> args;
    bool settings_window_only = false;
};

// The whole command surface the pages may call, arguments in extraction order.
// Entries land in the real table as their subsystems arrive; each one present
// must match its line here exactly.
std::vector<ExpectedCommand> all_commands() {
    using namespace arg;
    // Row order is free, because the tests look rows up by name or gather the names in a set.
    // Order inside a row counts, because args is compared as a vector: for end_drag, window then
    // state is not the same as state then window.
    return {
        {"start_drag", {state()}},
        {"end_drag", {window(), state()}},
        {"drag_move", {window(), i32("dx"), i32("dy")}},
        {"open_url", {text("url")}},
        {"open_url_with_whitelist", {state(), text("url")}},
        {"get_pending_urls", {state()}},
        {"set_interacting", {state(), boolean("active")}},
        {"dismiss_capsulon", {state(), window()}},
        {"set_current_view", {state(), text("view")}},
        {"set_agent_expanded", {window(), state(), boolean("expanded")}},
        {"sync_window_height", {window(), state(), f64("height")}},
        {"set_drawn_shape",
         {window(), f64("x"), f64("y"), f64("width"), f64("height"), f64("radius"),
          optional_f64("bar_x"), optional_f64("bar_y"), optional_f64("bar_width"),
          optional_f64("bar_height"), optional_f64("bar_radius"), f64("view_width"),
          f64("view_height"), boolean("moving")}},
        {"set_minimized", {window(), state(), boolean("minimized")}},
        {"show_context_menu", {app(), window()}},
        {"set_music_expanded",
         {window(), state(), boolean("expanded"), f64("width"), f64("height")}},
        {"open_settings", {app()}},
        {"get_settings", {state()}},
        {"save_settings",
         {app(), state(), boolean("clipboardEnabled"), text("shortcutKey"), text("lyricMode"),
          text("indicatorColor"), text("agentWindowSize"), optional_text("weatherCity"),
          optional_f64("weatherLat"), optional_f64("weatherLon"), optional_boolean("autoStart")}},
        {"install_betterncm_support", {optional_text("installRoot")}, true},
        {"ai_get_settings", {state()}},
        {"ai_save_settings", {state(), text("apiUrl"), text("apiKey"), text("model")}},
        {"ai_detect_model_type", {state()}},
        {"ai_send_message", {app(), state(), text("content")}},
        {"ai_stop_generation", {state()}},
        {"ai_clear_history", {state()}},
        {"get_link_handlers", {state()}},
        {"save_link_handlers", {state(), link_handler_list("handlers")}, true},
        {"open_link_with_handler", {state(), text("url")}},
        {"test_link_handler", {text("appPath")}, true},
        {"get_weather", {state()}},
        {"save_weather_city", {app(), state(), text("city"), f64("lat"), f64("lon")}},
        {"search_city", {text("query")}},
        {"get_location", {}},
        {"media_seek", {i64("positionMs")}},
        {"media_set_volume", {f32("volume")}},
        {"media_get_volume", {}},
        {"media_volume_up", {}},
        {"media_volume_down", {}},
        {"media_play_pause", {}},
        {"media_next", {}},
        {"media_prev", {}},
        {"get_auto_start", {}},
        {"set_auto_start", {state(), boolean("enabled")}, true},
        {"set_shortcut_recording", {boolean("recording")}, true},
    };
}

// Used only to make a failed signature comparison readable: each argument becomes its key, a
// colon, its kind and a space. An empty list gives an empty text.
std::string describe(const std::vector<ArgSpec>& args) {
    std::string out;
    for (const auto& arg_spec : args) {
        out += arg_spec.key + ":" + std::string(arg_kind_name(arg_spec.kind)) + " ";
    }
    return out;
}

TEST(CommandSurface, ExpectedDataHasTheSurfacesShape) {
    const auto commands = all_commands();
    ASSERT_EQ(commands.size(), 44u);
    // The set drops repeats. A name listed twice in place of another would still leave 44 rows,
    // but only 43 names here.
    std::set<std::string> names;
    int state_users = 0, window_users = 0, app_users = 0, without_args = 0;
    for (const auto& command : commands) {
        names.insert(command.name);
        // True once at least one argument has the kind, so a command adds at most one to each
        // count. show_context_menu adds one to app_users and one to window_users, and nothing to
        // state_users.
        const auto uses = [&](ArgKind kind) {
            return std::any_of(command.args.begin(), command.args.end(),
                               [kind](const ArgSpec& arg_spec) { return arg_spec.kind == kind; });
        };
        state_users += uses(ArgKind::state);
        window_users += uses(ArgKind::window);
        app_users += uses(ArgKind::app);
        without_args += command.args.empty();
    }
    EXPECT_EQ(names.size(), 44u);
    // These counts overlap and leave commands out, so they need not add up to 44. end_drag counts
    // for both state and window, while open_url has an argument but counts in none of the four
    // groups.
    EXPECT_EQ(state_users, 25);
    EXPECT_EQ(window_users, 9);
    EXPECT_EQ(app_users, 5);
    EXPECT_EQ(without_args, 8);
}

// Every service the program gives the table, as fakes.
struct SilentVolume final : MasterVolume {
    VolumeReading get_level() override { return {}; }
    // An empty optional means there is no error text to report, so the change counts as done.
    std::optional<std::string> set_level(float) override { return std::nullopt; }
};
struct NoMenu final : ContextMenu {
    // Reports that no menu was shown and drops the Closed callback without calling it.
    bool popup_at_pointer(const std::vector<MenuItem>&, Closed) override { return false; }
};
struct NoAnimator final : WindowAnimator {
    void run(Animation) override {}
    bool resizing() const override { return false; }
};

struct AllServices {
    TempFolder folder;
    FakeSecretStore secrets;
    // Members are built in the order they are declared, so folder and secrets must stay above
    // store, whose initializer uses both. auto_start depends on folder in the same way.
    SettingsStore store{folder.path(), secrets};
    RecordingKeySender keys;
    FakeHotkeys hotkeys;
    FakeMediaSessions sessions;
    SilentVolume volume;
    RecordingProcessLauncher launcher;
    RecordingEventSink sink;
    FakeClock clock;
    NoMenu menu;
    NoAnimator animator;
    AutoStartPlace auto_start{folder.path() / "autostart", [] { return std::string("/x"); }};

    CommandServices services() {
        CommandServices given;
        given.key_sender = &keys;
        given.settings_store = &store;
        given.hotkeys = &hotkeys;
        given.default_opener = [](const std::string&) {};
        // The media commands share the key sender with the core volume keys, so presses from both
        // would land in one recording.
        given.media = {&sessions, &keys, &volume};
        given.home_folder = folder.path();
        given.launcher = &launcher;
        given.window = {&animator, &menu, &sink, &clock};
        given.auto_start = &auto_start;
        return given;
    }
};

// Works in one direction only: an entry of the table without a row in the list fails, but a row
// that the table lacks goes unnoticed here. The comparison of the name sets below covers that
// side.
TEST(CommandSurface, EveryRegisteredCommandHasItsExactSignature) {
    AllServices all;
    const CommandTable table = make_command_table(all.services());
    const auto expected = all_commands();
    for (const auto& entry : table.entries()) {
        const auto it = std::find_if(expected.begin(), expected.end(),
                                     [&](const auto& e) { return e.name == entry.name; });
        // Has to stop the test, because the checks after it read through the iterator, which must
        // not be done at the end of the list.
        ASSERT_NE(it, expected.end()) << "unknown command " << entry.name;
        EXPECT_EQ(entry.args, it->args)
            << entry.name << ": " << describe(entry.args) << "≠ " << describe(it->args);
        EXPECT_EQ(entry.settings_window_only, it->settings_window_only) << entry.name;
    }
}

TEST(CommandSurface, WithEveryServiceTheTableHoldsExactlyTheFortyFourCommands) {
    AllServices all;
    const CommandTable table = make_command_table(all.services());
    std::set<std::string> names;
    for (const auto& entry : table.entries()) {
        names.insert(entry.name);
    }
    std::set<std::string> expected;
    for (const auto& command : all_commands()) {
        expected.insert(command.name);
    }
    EXPECT_EQ(expected.size(), 44u);
    // Needed beside the set comparison, because a set hides a command registered twice: 45 entries
    // with one repeat would still give 44 names.
    EXPECT_EQ(table.entries().size(), 44u);
    EXPECT_EQ(names, expected);
}

TEST(CommandSurface, OnlyCommandsThatWaitOnARemoteServerRunOnTheNetworkLane) {
    AllServices all;
    const CommandTable table = make_command_table(all.services());
    const std::set<std::string> remote = {"ai_detect_model_type", "get_weather", "get_location",
                                          "search_city"};
    for (const auto& entry : table.entries()) {
        // Compares two truths, so it fails both ways: for a listed command on another lane and for
        // an unlisted one on the network lane. ai_send_message is not listed, so it must not run
        // there.
        EXPECT_EQ(entry.thread == CommandThread::network, remote.contains(entry.name))
            << entry.name;
    }
}

TEST(CommandSurface, CoreBodiesAreRegistered) {
    RecordingKeySender keys;
    // Only the key sender is given and the other services keep their defaults. The table must
    // still build, and it must hold these five commands.
    const CommandTable table = make_command_table(CommandServices{&keys});
    for (const char* name : {"start_drag", "set_interacting", "ai_stop_generation",
                             "media_volume_up", "media_volume_down"}) {
        const CommandEntry* entry = table.find(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->thread, CommandThread::ui) << name; // they return at once
    }
}

} // namespace
} // namespace capsulon
