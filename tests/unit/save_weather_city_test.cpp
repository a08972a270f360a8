/*
 * Checks the page command that stores the chosen weather place. Each test calls save_weather_city
 * through the command table as the settings window would, then looks at the shared state, the
 * settings file and the events sent to the capsule. State and event do not depend on the file:
 * when the write fails both have still happened, and the error becomes the reply.
 */
#include "app/app_state.h"
#include "app/dispatcher.h"
#include "fakes/fake_app_handle.h"
#include "fakes/page_command_call.h"
#include "fakes/saved_settings.h"
#include "fakes/test_files.h"
#include "status/weather_commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace capsulon {
namespace {

namespace fs = std::filesystem;

class SaveWeatherCity : public ::testing::Test {
  protected:
    SavedSettings saved_settings;
    AppState state = make_app_state(SettingsData{}, 1920.0);
    FakeAppHandle app;
    CommandTable table;

    void SetUp() override {
        WeatherCommandServices services;
        // The table only borrows the store. saved_settings is declared before the table and so
        // outlives it.
        services.settings_store = &saved_settings.store;
        add_weather_commands(table, services);
    }

    CommandOutcome call(const Json& args) {
        return call_page_command(table, state, app, "save_weather_city", args, "settings");
    }
};

TEST_F(SaveWeatherCity, StoresSavesAndTellsTheCapsule) {
    app.add_window("main");
    // Set in memory only, so finding it in the file later shows that the save writes from the
    // state.
    state.indicator_color->set("#123456");

    // The longitude arrives as a whole JSON number and is stored as 120.0.
    EXPECT_EQ(call({{"city", "杭州"}, {"lat", 30.25}, {"lon", 120}}), reply_null());

    EXPECT_EQ(state.weather_city->get(), "杭州");
    EXPECT_EQ(state.weather_lat->get(), 30.25);
    EXPECT_EQ(state.weather_lon->get(), 120.0);
    const SettingsData saved = saved_settings.file_record();
    EXPECT_EQ(saved.weather_city, "杭州");
    EXPECT_EQ(saved.weather_lat, 30.25);
    EXPECT_EQ(saved.weather_lon, 120.0);
    // The whole state is written, not only the place.
    EXPECT_EQ(saved.indicator_color, "#123456");
    // The payload is null: the event says that the place changed, not what it is now.
    EXPECT_EQ(app.sink().events(), (std::vector<RecordedEvent>{{"weather-city-changed", "null"}}));
}

TEST_F(SaveWeatherCity, ClearingStoresTheEmptyPlace) {
    app.add_window("main");
    ASSERT_EQ(call({{"city", "杭州"}, {"lat", 30.25}, {"lon", 120}}), reply_null());
    // An empty city with zeros is saved like any other place, so it is written and announced too,
    // which makes two events in all.
    EXPECT_EQ(call({{"city", ""}, {"lat", 0}, {"lon", 0}}), reply_null());
    const SettingsData saved = saved_settings.file_record();
    EXPECT_EQ(saved.weather_city, "");
    EXPECT_EQ(saved.weather_lat, 0.0);
    EXPECT_EQ(saved.weather_lon, 0.0);
    EXPECT_EQ(app.sink().size(), 2u);
}

TEST_F(SaveWeatherCity, WithoutTheCapsuleWindowNothingIsEmitted) {
    // The event is meant for main. With only a settings window open it is left out, and the reply
    // is still a success.
    app.add_window("settings");
    EXPECT_EQ(call({{"city", "Tokyo"}, {"lat", 35.7}, {"lon", 139.7}}), reply_null());
    EXPECT_EQ(saved_settings.file_record().weather_city, "Tokyo");
    EXPECT_EQ(app.sink().size(), 0u);
}

TEST_F(SaveWeatherCity, AFailedWriteRejectsAfterStoringAndTelling) {
    app.add_window("main");
    // A file where the settings folder belongs: the save cannot write.
    write_text(saved_settings.config / "capsulon", "in the way");

    EXPECT_EQ(call({{"city", "杭州"}, {"lat", 30.25}, {"lon", 120}}),
              reply_error(std::system_category().message(ENOTDIR)));
    // Nothing is rolled back: the running program uses the new place although the file does not
    // have it.
    EXPECT_EQ(state.weather_city->get(), "杭州");
    EXPECT_EQ(state.weather_lon->get(), 120.0);
    EXPECT_EQ(app.sink().names(), (std::vector<std::string>{"weather-city-changed"}));
}

TEST_F(SaveWeatherCity, MistypedArgumentsStoreNothing) {
    // The city comes first and is well formed, yet it is not stored either: the arguments are all
    // checked before the state is touched.
    const CommandOutcome outcome = call({{"city", "杭州"}, {"lat", "30"}, {"lon", 120}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.json_text.find("invalid args `lat` for command `save_weather_city`"),
              std::string::npos)
        << outcome.json_text;
    EXPECT_EQ(state.weather_city->get(), "");
    EXPECT_FALSE(fs::exists(saved_settings.store.file_path()));
}

} // namespace
} // namespace capsulon
