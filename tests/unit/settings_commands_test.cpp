/*
 * Checks the settings commands from the page call to the disk: general settings, the open-link hot
 * key, autostart and the link handlers. The tests share one fixture in which commands change the
 * state, write the settings file from it and tell the capsule window. The steps of save_settings
 * do not stop one another: when one fails the rest still take effect, and the failures are
 * gathered into one reply. Commands that decide what gets started answer only to the settings
 * window.
 */
#include "settings/settings_commands.h"

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "fakes/fake_app_handle.h"
#include "fakes/fake_hotkeys.h"
#include "fakes/page_command_call.h"
#include "fakes/plain_autostart_entries.h"
#include "fakes/recording_key_sender.h"
#include "fakes/saved_settings.h"
#include "fakes/test_files.h"
#include "settings/auto_start.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace capsulon {
namespace {

namespace fs = std::filesystem;

// Gives the text as a JSON string with its quotes and escapes, the form in which event payloads
// are recorded.
std::string json_string(const std::string& text) {
    return to_json_text(Json(text));
}

// A program's settings world on a temporary XDG configuration folder: the real
// settings file and autostart entry, fake windows, events and hot keys.
class SettingsCommands : public ::testing::Test {
  protected:
    SavedSettings saved_settings;
    // The order of these members matters: this path needs the temporary folder of saved_settings,
    // and place below needs both saved_settings and auto_start_entries.
    fs::path executable = saved_settings.temp.path() / "bin" / "capsulon";
    PlainAutoStartEntries auto_start_entries;
    // The lambda reads executable each time it is called, so a test could change the path after
    // the fixture is built.
    AutoStartPlace place{saved_settings.config / "autostart",
                         [this] { return ExecutablePathResult(executable); }, &auto_start_entries};
    FakeHotkeys hotkeys;
    RecordingKeySender keys;
    // Taken by the opener whenever it appends to opened, so that calls from different threads
    // cannot clash.
    std::mutex opened_mutex;
    std::vector<std::string> opened;
    CommandTable table;
    AppState state = make_app_state(SettingsData{}, 1920.0);
    FakeAppHandle app;

    void SetUp() override {
        // Puts a small script where executable points, so the path given to autostart names a real
        // file.
        write_text(executable, "#!/bin/sh\n");
        // The services are pointers to members of the fixture, so the table must not be used after
        // the fixture is gone.
        CommandServices services;
        services.key_sender = &keys;
        services.settings_store = &saved_settings.store;
        services.hotkeys = &hotkeys;
        services.auto_start = &place;
        // Records the address instead of opening it, which is how the tests see what a hot key
        // press did.
        services.default_opener = [this](const std::string& address) {
            std::lock_guard lock(opened_mutex);
            opened.push_back(address);
        };
        table = make_command_table(services);
        // What the setup step does at start: the stored key is the hot key.
        ASSERT_FALSE(hotkeys.register_key(
            "Alt+O", open_link_shortcut_handler(state.pending_urls, services.default_opener)));
        // Events are emitted only while a window named main exists; a test that expects none has
        // to remove it.
        app.add_window("main");
    }

    // Runs one page call the way the host does; worker bodies run inline.
    CommandOutcome call(const std::string& name, Json args = Json::object(),
                        const std::string& window = "settings") {
        // The window's name decides the outcome for some commands, which refuse a call from main.
        return call_page_command(table, state, app, name, std::move(args), window);
    }

    // The arguments as the settings page sends them, in camelCase, while get_settings answers in
    // snake_case. The weather place is left out, which means that it stays as it is.
    static Json page_save(const std::string& shortcut = "Ctrl+Shift+K") {
        return Json{{"clipboardEnabled", true},   {"shortcutKey", shortcut},
                    {"lyricMode", "info"},        {"indicatorColor", "#ff8800"},
                    {"agentWindowSize", "large"}, {"autoStart", false}};
    }
};

TEST_F(SettingsCommands, SaveStoresWritesTheFileAndTellsTheCapsuleInOrder) {
    // Set directly in the state and not passed to the save, to show that a save without a weather
    // place keeps the old one and still writes it.
    state.weather_city->set("杭州");
    state.weather_lat->set(30.25);

    EXPECT_EQ(call("save_settings", page_save()), reply_null());

    SettingsData expected;
    expected.clipboard_enabled = true;
    expected.shortcut_key = "Ctrl+Shift+K";
    expected.lyric_mode = "info";
    expected.indicator_color = "#ff8800";
    expected.agent_window_size = "large";
    expected.weather_city = "杭州";
    expected.weather_lat = 30.25;
    // Comparing whole records also covers the fields that the save did not name, which must hold
    // their defaults.
    EXPECT_EQ(saved_settings.file_record(), expected);

    // The events come in this fixed order, not in that of the page's arguments, where the lyric
    // mode stands before the colour.
    const std::vector<RecordedEvent> events{
        {"indicator-color-changed", json_string("#ff8800")},
        {"agent-window-size-changed", json_string("large")},
        {"lyric-mode-changed", json_string("info")},
    };
    EXPECT_EQ(app.sink().events(), events);

    // The page reads back what it saved; the weather place was left alone.
    const CommandOutcome settings = call("get_settings");
    // The keys come out in alphabetical order and 0.0 keeps its fraction. The link handlers are
    // missing because they have a command of their own.
    EXPECT_EQ(settings.json_text,
              R"({"agent_window_size":"large","auto_start":false,"clipboard_enabled":true,)"
              R"("indicator_color":"#ff8800","lyric_mode":"info","shortcut_key":"Ctrl+Shift+K",)"
              R"("weather_city":"杭州","weather_lat":30.25,"weather_lon":0.0})");
}

TEST_F(SettingsCommands, SaveWithoutTheCapsuleWindowEmitsNothingButDoesTheRest) {
    // The hot key and the file do not need the capsule window, so only the events are lost.
    app.remove_window("main");
    EXPECT_EQ(call("save_settings", page_save()), reply_null());
    EXPECT_EQ(app.sink().size(), 0u);
    EXPECT_EQ(saved_settings.file_record().indicator_color, "#ff8800");
    EXPECT_TRUE(hotkeys.is_registered("Ctrl+Shift+K"));
}

TEST_F(SettingsCommands, SaveStoresTheWeatherPlaceOnlyWhenGiven) {
    Json args = page_save();
    args["weatherCity"] = "Oslo";
    args["weatherLat"] = 59.91;
    args["weatherLon"] = nullptr; // null counts as not given
    EXPECT_EQ(call("save_settings", args), reply_null());
    EXPECT_EQ(state.weather_city->get(), "Oslo");
    EXPECT_EQ(state.weather_lat->get(), 59.91);
    // The three weather values are taken one by one: city and latitude change while the longitude
    // keeps its old 0.0.
    EXPECT_EQ(state.weather_lon->get(), 0.0);
    EXPECT_EQ(saved_settings.file_record().weather_lat, 59.91);
}

TEST_F(SettingsCommands, SaveMovesTheOpenLinkHotKey) {
    state.pending_urls->set({"https://example.com/first", "https://example.com/second"});

    EXPECT_EQ(call("save_settings", page_save("Ctrl+Shift+K")), reply_null());
    // The old key has to be let go, or Alt+O would go on opening links beside the new one.
    EXPECT_FALSE(hotkeys.is_registered("Alt+O"));
    EXPECT_TRUE(hotkeys.press("Ctrl+Shift+K"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/first"});

    // Saving the same key again keeps it working.
    EXPECT_EQ(call("save_settings", page_save("Ctrl+Shift+K")), reply_null());
    EXPECT_TRUE(hotkeys.press("Ctrl+Shift+K"));
    EXPECT_EQ(opened.size(), 2u);
    // Two saves of the same key leave one grab and not two. The list shows the key in the form in
    // which it is grabbed.
    EXPECT_EQ(hotkeys.grabbed_accelerators(), std::vector<std::string>{"<Ctrl><Shift>k"});
}

TEST_F(SettingsCommands, ARefusedKeyIsReportedAndTheOldOneStaysInUseAndStored) {
    state.pending_urls->set({"https://example.com/page"});
    // A well-formed key that cannot be had, which gives another message than an invalid one.
    hotkeys.hold_by_other_program("Ctrl+Alt+T");

    // Four ways to be refused: an unknown key name, a key held elsewhere, a letter without a
    // modifier, and no key at all.
    const std::pair<std::string, std::string> refusals[] = {
        {"Ctrl+Nonsense", "快捷键 \"Ctrl+Nonsense\" 无效"},
        {"Ctrl+Alt+T", "无法注册快捷键 \"Ctrl+Alt+T\""},
        {"Q", "快捷键 \"Q\" 无效: 需要配合 Ctrl、Alt 或 Super"},
        {"", "快捷键 \"\" 无效"},
    };
    for (const auto& [refused, reason] : refusals) {
        SCOPED_TRACE(refused);
        const CommandOutcome outcome = call("save_settings", page_save(refused));
        EXPECT_FALSE(outcome.ok);
        // The reply is JSON, so the quotes inside the reason are escaped there. The reason is
        // escaped in the same way and its outer quotes are cut off, because it may be only part of
        // a longer text.
        const std::string quoted = json_string(reason);
        EXPECT_NE(outcome.json_text.find(quoted.substr(1, quoted.size() - 2)), std::string::npos)
            << outcome.json_text;
        // Every other value is stored and saved all the same.
        EXPECT_EQ(state.indicator_color->get(), "#ff8800");
        EXPECT_EQ(saved_settings.file_record().indicator_color, "#ff8800");
        // State, file and grabbed key all keep Alt+O, so what is stored is the key that really
        // works. Storing the refused one would leave the next start without a usable hot key.
        EXPECT_EQ(state.shortcut_key->get(), "Alt+O");
        EXPECT_EQ(saved_settings.file_record().shortcut_key, "Alt+O");
        EXPECT_EQ(hotkeys.grabbed_accelerators(), std::vector<std::string>{"<Alt>o"});
    }
    // The old handler is still attached after four refusals, not just the grab.
    EXPECT_TRUE(hotkeys.press("Alt+O"));
    EXPECT_EQ(opened.size(), 1u);

    // A function key is accepted without a modifier, unlike the letter Q above.
    EXPECT_EQ(call("save_settings", page_save("F9")), reply_null());
    EXPECT_EQ(hotkeys.grabbed_accelerators(), std::vector<std::string>{"F9"});
    EXPECT_EQ(saved_settings.file_record().shortcut_key, "F9");
}

TEST_F(SettingsCommands, WhileTheShortcutRecordsTheHotKeyOpensNothing) {
    state.pending_urls->set({"https://example.com/page"});

    EXPECT_EQ(call("set_shortcut_recording", Json{{"recording", true}}), reply_null());
    // A false result means that the press reached no handler; the recording page needs the keys to
    // itself.
    EXPECT_FALSE(hotkeys.press("Alt+O"));
    EXPECT_TRUE(opened.empty());
    // A save meanwhile moves the key; it is taken once recording ends.
    EXPECT_EQ(call("save_settings", page_save("Ctrl+Alt+J")), reply_null());
    // The save accepted the new key, but taking it now would let it fire while the user is still
    // recording.
    EXPECT_FALSE(hotkeys.press("Ctrl+Alt+J"));

    // Ending the recording brings back the key that is stored now, not the Alt+O that was in use
    // when it began.
    EXPECT_EQ(call("set_shortcut_recording", Json{{"recording", false}}), reply_null());
    EXPECT_TRUE(hotkeys.press("Ctrl+Alt+J"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/page"});

    // The capsule page renders remote content: it may not switch the hot key off.
    const CommandOutcome refused =
        call("set_shortcut_recording", Json{{"recording", true}}, "main");
    EXPECT_FALSE(refused.ok);
    // The refused call must also have had no effect, so the key still has to work.
    EXPECT_TRUE(hotkeys.press("Ctrl+Alt+J"));
}

TEST_F(SettingsCommands, SaveAppliesAutoStartOnlyWhenGiven) {
    Json args = page_save();
    args["autoStart"] = true;
    EXPECT_EQ(call("save_settings", args), reply_null());
    EXPECT_TRUE(state.auto_start->load());
    EXPECT_TRUE(saved_settings.file_record().auto_start);
    EXPECT_TRUE(auto_start_enabled(place));

    // Leaving the argument out is not the same as sending false: entry and flag both stay on.
    args.erase("autoStart");
    EXPECT_EQ(call("save_settings", args), reply_null());
    EXPECT_TRUE(auto_start_enabled(place));
    EXPECT_TRUE(state.auto_start->load());

    args["autoStart"] = false;
    EXPECT_EQ(call("save_settings", args), reply_null());
    // Switching off removes the entry file instead of marking it as disabled.
    EXPECT_FALSE(fs::exists(place.entry_path()));
    EXPECT_FALSE(saved_settings.file_record().auto_start);
}

TEST_F(SettingsCommands, AnAutoStartEntryThatCannotBeWrittenIsReportedAndNotClaimed) {
    // A folder at the entry's own path makes writing a file there fail with EISDIR.
    fs::create_directories(place.entry_path()); // the entry cannot be written
    Json args = page_save("F9");
    args["autoStart"] = true;

    const CommandOutcome outcome = call("save_settings", args);
    // The reply is a fixed lead text followed by the system's message for the error code.
    EXPECT_EQ(outcome, reply_error("写入注册表失败: " + std::system_category().message(EISDIR)));
    // What is reported and saved is what the autostart folder holds.
    EXPECT_FALSE(state.auto_start->load());
    EXPECT_FALSE(saved_settings.file_record().auto_start);
    EXPECT_EQ(Json::parse(call("get_settings").json_text)["auto_start"], false);
    // Every other step still ran.
    EXPECT_EQ(saved_settings.file_record().shortcut_key, "F9");
    EXPECT_TRUE(hotkeys.is_registered("F9"));
}

TEST_F(SettingsCommands, EveryFailedStepIsNamed) {
    // Three failures at once: a key held elsewhere, a folder where the autostart entry goes, and a
    // file where the settings folder goes.
    hotkeys.hold_by_other_program("Ctrl+Alt+T");
    fs::create_directories(place.entry_path());
    write_text(saved_settings.config / "capsulon", "in the way");
    Json args = page_save("Ctrl+Alt+T");
    args["autoStart"] = true;

    const CommandOutcome outcome = call("save_settings", args);
    ASSERT_FALSE(outcome.ok);
    // Decoded first, so that the quotes around the key can be compared as they are. The hot key's
    // failure must open the text; the other two are looked for behind a "; " without fixing their
    // order.
    const std::string error = Json::parse(outcome.json_text).get<std::string>();
    EXPECT_EQ(error.rfind("无法注册快捷键 \"Ctrl+Alt+T\"", 0), 0u) << error;
    EXPECT_NE(error.find("; 写入注册表失败: "), std::string::npos) << error;
    EXPECT_NE(error.find("; " + std::system_category().message(ENOTDIR)), std::string::npos)
        << error;
}

TEST_F(SettingsCommands, AFailedFileWriteRejectsAfterEveryOtherStep) {
    // A file where the settings folder belongs: the save cannot write.
    write_text(saved_settings.config / "capsulon", "in the way");
    Json args = page_save("F9");
    args["autoStart"] = true;

    const CommandOutcome outcome = call("save_settings", args);
    // A failed write is reported with the system's message alone, without a lead text.
    EXPECT_EQ(outcome, reply_error(std::system_category().message(ENOTDIR)));
    EXPECT_EQ(state.indicator_color->get(), "#ff8800");
    EXPECT_EQ(app.sink().names(),
              (std::vector<std::string>{"indicator-color-changed", "agent-window-size-changed",
                                        "lyric-mode-changed"}));
    EXPECT_TRUE(hotkeys.is_registered("F9"));
    EXPECT_TRUE(auto_start_enabled(place));
    // The flag follows the autostart entry, which was written, and not the settings file, which
    // was not.
    EXPECT_TRUE(state.auto_start->load());
}

TEST_F(SettingsCommands, AutoStartIsSetDetectedAndRemoved) {
    EXPECT_EQ(call("get_auto_start").json_text, "false");

    EXPECT_EQ(call("set_auto_start", {{"enabled", true}}), reply_null());
    // After each change the entry, the flag in the state and the saved record have to agree, and
    // all of them are checked.
    EXPECT_EQ(call("get_auto_start").json_text, "true");
    EXPECT_TRUE(state.auto_start->load());
    EXPECT_TRUE(saved_settings.file_record().auto_start);

    EXPECT_EQ(call("set_auto_start", {{"enabled", false}}), reply_null());
    EXPECT_EQ(call("get_auto_start").json_text, "false");
    EXPECT_FALSE(fs::exists(place.entry_path()));
    EXPECT_FALSE(saved_settings.file_record().auto_start);

    // Disabling when there is no entry is no error.
    EXPECT_EQ(call("set_auto_start", {{"enabled", false}}), reply_null());
}

TEST_F(SettingsCommands, AnAutoStartFailureChangesNeitherFlagNorFile) {
    // This first save creates a file whose text can be compared afterwards.
    ASSERT_EQ(call("save_settings", page_save()), reply_null());
    const std::string file_before = read_text(saved_settings.store.file_path());
    fs::remove_all(place.folder);
    // With a plain file in place of the folder, the failure comes before any entry can be written,
    // and it has a lead text of its own.
    write_text(place.folder, "not a folder");

    const CommandOutcome outcome = call("set_auto_start", {{"enabled", true}});
    EXPECT_FALSE(outcome.ok);
    // The text starts with a quote because json_text is still encoded. The system's part after the
    // lead is left open.
    EXPECT_EQ(outcome.json_text.rfind("\"打开注册表失败: ", 0), 0u) << outcome.json_text;
    EXPECT_FALSE(state.auto_start->load());
    // Flag and file are changed only after the entry has been dealt with, so a failure there
    // leaves both as they were.
    EXPECT_EQ(read_text(saved_settings.store.file_path()), file_before);
}

TEST_F(SettingsCommands, AFailedSaveAfterTheAutoStartChangeIsReported) {
    write_text(saved_settings.config / "capsulon", "in the way");
    const CommandOutcome outcome = call("set_auto_start", {{"enabled", true}});
    EXPECT_EQ(outcome, reply_error(std::system_category().message(ENOTDIR)));
    // The save is the last step. When it fails, entry and flag are already on and stay on,
    // although the reply is an error.
    EXPECT_TRUE(auto_start_enabled(place));
    EXPECT_TRUE(state.auto_start->load());
}

TEST_F(SettingsCommands, LinkHandlersAreReplacedAsSentAndSaved) {
    // A handler may come as an object or as an array in the order id, name, pattern, app_path,
    // enabled. Both are kept although "(" is not a complete regular expression and the id b occurs
    // twice, so code that reads the list has to cope with such entries.
    const Json handlers = Json::array({
        {{"id", "b"}, {"name", "视频"}, {"pattern", "("}, {"app_path", "/x"}, {"enabled", true}},
        Json::array({"b", "again", ".*", "", false}),
    });
    EXPECT_EQ(call("save_link_handlers", {{"handlers", handlers}}), reply_null());
    // The array form is read back as an object, with the keys in field order and not in
    // alphabetical order as in get_settings.
    EXPECT_EQ(call("get_link_handlers").json_text,
              R"([{"id":"b","name":"视频","pattern":"(","app_path":"/x","enabled":true},)"
              R"({"id":"b","name":"again","pattern":".*","app_path":"","enabled":false}])");
    EXPECT_EQ(saved_settings.file_record().link_handlers.size(), 2u);

    // An empty list stays empty: the default entry does not come back.
    EXPECT_EQ(call("save_link_handlers", {{"handlers", Json::array()}}), reply_null());
    EXPECT_TRUE(saved_settings.file_record().link_handlers.empty());
    EXPECT_EQ(call("get_link_handlers").json_text, "[]");
}

TEST_F(SettingsCommands, ASavedListIsInUseEvenWhenTheFileFails) {
    write_text(saved_settings.config / "capsulon", "in the way");
    // The fifth value, enabled, is left out here, and the shorter array is still accepted.
    const Json handlers = Json::array({Json::array({"x", "X", "x", "/bin/x"})});
    const CommandOutcome outcome = call("save_link_handlers", {{"handlers", handlers}});
    EXPECT_EQ(outcome, reply_error(std::system_category().message(ENOTDIR)));
    // The list in the state is replaced even though the write fails, so the running program uses
    // the new one.
    ASSERT_EQ(state.link_handlers->get().size(), 1u);
    EXPECT_EQ(state.link_handlers->get()[0].app_path, "/bin/x");
}

TEST_F(SettingsCommands, CommandsThatChangeWhatIsStartedAreRefusedFromTheCapsule) {
    const Json handlers = Json::array();
    EXPECT_EQ(call("set_auto_start", {{"enabled", true}}, "main"),
              reply_error("命令 set_auto_start 只能在设置窗口中调用"));
    EXPECT_EQ(call("save_link_handlers", {{"handlers", handlers}}, "main"),
              reply_error("命令 save_link_handlers 只能在设置窗口中调用"));
    // The refusal has to come before any work is done: no entry is written and the default
    // handlers are still in place.
    EXPECT_FALSE(fs::exists(place.entry_path()));
    EXPECT_EQ(state.link_handlers->get(), default_link_handlers());
    // The capsule page may read and save the general settings.
    EXPECT_EQ(call("get_settings", Json::object(), "main").ok, true);
}

TEST_F(SettingsCommands, OpenSettingsAsksTheApplicationEachTime) {
    EXPECT_EQ(call("open_settings"), reply_null());
    EXPECT_EQ(call("open_settings"), reply_null());
    // Two calls make two requests; the command does not skip the second because a window may
    // already be open.
    EXPECT_EQ(app.open_settings_count(), 2);
}

TEST_F(SettingsCommands, BodiesThatTouchTheDiskRunOnTheWorkerPool) {
    // A slow disk must not hold up the user interface. get_settings and get_link_handlers may stay
    // on its thread because they answer from memory.
    const std::vector<std::pair<std::string, CommandThread>> expected{
        {"get_settings", CommandThread::ui},           {"save_settings", CommandThread::worker},
        {"open_settings", CommandThread::ui},          {"get_link_handlers", CommandThread::ui},
        {"save_link_handlers", CommandThread::worker}, {"get_auto_start", CommandThread::worker},
        {"set_auto_start", CommandThread::worker},
    };
    for (const auto& [name, thread] : expected) {
        const CommandEntry* entry = table.find(name);
        // Ends the test for an unknown name, since the next check would follow a null pointer.
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->thread, thread) << name;
    }
}

TEST(SettingsCommandsWiring, MissingServicesAnswerWithAnErrorInsteadOfCrashing) {
    RecordingKeySender keys;
    // Only the first service is given, so the one that set_auto_start depends on is unset.
    const CommandTable table = make_command_table(CommandServices{&keys});
    AppState state = make_app_state(SettingsData{}, 1920.0);
    FakeAppHandle app;
    CommandContext context{&state, &app, nullptr};
    PageCall page_call{"set_auto_start", Json{{"enabled", true}}, false, "settings", std::nullopt};
    std::optional<CommandOutcome> outcome;
    invoke_handler(table, context, page_call, [&](CommandOutcome o) { outcome = o; });
    // The reply comes through the callback, which must have run by the time invoke_handler()
    // returns.
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok);
    EXPECT_FALSE(state.auto_start->load());
}

} // namespace
} // namespace capsulon
