#pragma once
// The weather commands: get_weather, get_location, search_city and
// save_weather_city.
#include "app/command_table.h"
#include "status/status_endpoints.h"

#include <optional>
#include <string>

namespace capsulon {

struct AppHandle;
struct AppState;
struct SystemLocator;
class SettingsStore;

// What the weather bodies need; pointers must outlive the table.
struct WeatherCommandServices {
    StatusEndpoints endpoints{};
    SystemLocator* locator = nullptr; // null: only the IP lookup
    SettingsStore* settings_store = nullptr;
};

// Stores the place, writes the settings file and, while the capsule window is
// there, tells it with "weather-city-changed". Every step runs; the result is
// the file's write error, so the page can say the place was not saved.
std::optional<std::string> save_weather_city(AppHandle& app, AppState& state,
                                             const std::string& city, double lat, double lon,
                                             const SettingsStore& store);

void add_weather_commands(CommandTable& table, const WeatherCommandServices& services);

} // namespace capsulon
