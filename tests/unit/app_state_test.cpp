/*
 * Checks the shared application state against the settings record it is built from. make_app_state
 * copies each persisted value into a cell of its own and gives the runtime cells fixed starting
 * values. settings_from_state reads the persisted cells back into one record, and
 * save_state_settings writes such a record through a SettingsStore. The first tests cover that
 * round trip on one thread. The last one saves from two threads while others use the same cells,
 * so a bad lock order would show as a hang, not a failed check.
 */
#include "app/app_state.h"

#include "app/media_cells.h"
#include "fakes/fake_secret_store.h"
#include "fakes/temp_folder.h"
#include "settings/settings_data.h"
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace capsulon {
namespace {

// The record is filled by position, so the values must follow the member order of SettingsData.
// Two neighbours of one type that change places, such as the URL and the key, would still compile.
SettingsData sample_settings() {
    return SettingsData{true,    "Ctrl+K",
                        "info",  "https://ai.test",
                        "sk-1",  "model",
                        true,    "#123456",
                        "large", {{"h", "n", "p", "/bin/a", true}},
                        "Oslo",  59.9,
                        10.7,    true};
}

TEST(MakeAppState, FillsEveryPersistedFieldFromTheSettings) {
    const SettingsData settings = sample_settings();
    const AppState state = make_app_state(settings, 2560.0);
    EXPECT_EQ(settings_from_state(state), settings);
    EXPECT_EQ(state.screen_width, 2560.0);
    // Both widths tested fit (width - 340) / 2: 2560 gives 1110 here, and 1366 gives 513 in the
    // next test.
    EXPECT_EQ(state.home_x, 1110.0);
}

TEST(MakeAppState, RuntimeFieldsStartFresh) {
    SettingsData settings;
    const AppState state = make_app_state(settings, 1366.0);
    EXPECT_EQ(state.current_view->get(), "time");
    EXPECT_EQ(state.home_x, 513.0);
    EXPECT_TRUE(state.url_whitelist->get().empty());
    EXPECT_TRUE(state.pending_urls->get().empty());
    EXPECT_TRUE(state.chat_history->get().empty());
    EXPECT_EQ(state.height_animation_generation->load(), 0u);
    // The braced list copies the Flag handles, and each copy still reads the state's own flag
    // through the pointer.
    for (const Flag& flag : {state.hover_locked, state.capsule_expanded, state.dragging,
                             state.interacting, state.agent_expanded, state.music_expanded,
                             state.capsule_minimized, state.ai_generating}) {
        EXPECT_FALSE(flag->load());
    }
}

// Emptying the record afterwards must leave the cell's list whole, which shows that the state
// holds a copy.
TEST(MakeAppState, CellsAreNotSharedWithTheSettingsRecord) {
    SettingsData settings;
    const AppState state = make_app_state(settings, 1920.0);
    settings.link_handlers.clear();
    EXPECT_EQ(state.link_handlers->get(), default_link_handlers());
}

// The state is const, yet its cells can be set, because const covers the handles and not what they
// point to. Each persisted cell gets a new value, so one that is not read back breaks the
// comparison.
TEST(SettingsFromState, ReturnsTheCurrentValues) {
    const AppState state = make_app_state(SettingsData{}, 1920.0);
    state.clipboard_enabled->store(true);
    state.shortcut_key->set("Alt+P");
    state.lyric_mode->set("off");
    state.ai_api_url->set("u");
    state.ai_api_key->set("k");
    state.ai_model->set("m");
    state.is_reasoning_model->store(true);
    state.indicator_color->set("red");
    state.agent_window_size->set("small");
    state.link_handlers->set({});
    state.weather_city->set("Lima");
    state.weather_lat->set(-12.0);
    state.weather_lon->set(-77.0);
    state.auto_start->store(true);
    state.current_view->set("agent"); // not persisted

    EXPECT_EQ(settings_from_state(state), (SettingsData{true,
                                                        "Alt+P",
                                                        "off",
                                                        "u",
                                                        "k",
                                                        "m",
                                                        true,
                                                        "red",
                                                        "small",
                                                        {},
                                                        "Lima",
                                                        -12.0,
                                                        -77.0,
                                                        true}));
}

TEST(MediaCells, StartEmpty) {
    const MediaCells cells = make_media_cells();
    EXPECT_FALSE(cells.media_present->load());
    EXPECT_EQ(cells.lyric_generation->load(), 0u);
    EXPECT_FALSE(cells.lyric_fetch_slot->get().has_value());
}

// Saves while other threads keep taking the same cells one at a time, as the
// hover controller, the media loop and the AI worker do. Every loop is bounded,
// so the test ends by itself unless the lock order is broken.
TEST(SettingsFromState, SavingWhileOtherThreadsUseTheCellsCompletes) {
    TempFolder temp;
    FakeSecretStore secrets;
    const SettingsStore store(temp.path(), secrets);
    const AppState state = make_app_state(SettingsData{}, 1920.0);
    // Fixed counts keep the run finite: 2000 passes for each plain user and 50 saves for each of
    // the two savers.
    constexpr int rounds = 2000;
    constexpr int saves = 50;

    std::atomic<int> saves_done{0};
    std::vector<std::thread> users;
    users.emplace_back([&] { // walks the locks backwards, one at a time
        for (int i = 0; i < rounds; ++i) {
            state.weather_lon->set(i);
            state.weather_lat->set(-i);
            state.weather_city->update([&](std::string& city) { city = std::to_string(i); });
            // The length goes 1, 2, 3 and back to 1, so a concurrent save meets lists of changing
            // size that are never empty after the first update.
            state.link_handlers->update(
                [](LinkHandlers& list) { list.resize(1 + list.size() % 3); });
            state.shortcut_key->set("Alt+" + std::to_string(i % 10));
        }
    });
    users.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            (void)state.lyric_mode->get();
            (void)state.agent_window_size->get();
            state.capsule_expanded->store(i % 2 == 0);
            (void)state.ai_api_key->get();
            state.ai_model->set(std::to_string(i));
        }
    });
    users.emplace_back([&] { // a second saver, as two commands may save at once
        for (int i = 0; i < saves; ++i) {
            state.auto_start->store(i % 2 == 0);
            EXPECT_EQ(save_state_settings(state, store), std::nullopt);
            ++saves_done;
        }
    });
    for (int i = 0; i < saves; ++i) {
        state.indicator_color->set("#" + std::to_string(i));
        EXPECT_EQ(save_state_settings(state, store), std::nullopt);
        (void)settings_from_state(state);
        ++saves_done;
    }
    // The threads hold references to this function's locals, so they must end before it returns.
    // Joining also makes the state final before it is compared with the file.
    for (std::thread& user : users) {
        user.join();
    }
    // Two savers with 50 saves each give 100. The counter is atomic because both raise it.
    EXPECT_EQ(saves_done.load(), 2 * saves);
    // The last save ran after every change: the file holds the final state.
    ASSERT_EQ(save_state_settings(state, store), std::nullopt);
    EXPECT_EQ(load_settings_file(store), settings_from_state(state));
}

} // namespace
} // namespace capsulon
