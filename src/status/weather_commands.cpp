/*
 * Binds the weather lookups and the saving of a place to named commands in a table. The handlers
 * call the matching function and turn its outcome into a reply, so errors travel back as values.
 * The three lookups are registered for the network thread, the save for the worker thread. Saving
 * goes through the shared state: the place is put there first, and the settings file is then
 * written from that state.
 */
#include "status/weather_commands.h"

#include "app/app_state.h"
#include "app/events.h"
#include "platform/app_handle.h"
#include "settings/settings_file.h"
#include "status/location.h"
#include "status/weather.h"

#include <stdexcept>

namespace capsulon {

std::optional<std::string> save_weather_city(AppHandle& app, AppState& state,
                                             const std::string& city, double lat, double lon,
                                             const SettingsStore& store) {
    // The cells must hold the new place before the save below, which is handed the state and not
    // the city. They keep it even when the write fails.
    state.weather_city->set(city);
    state.weather_lat->set(lat);
    state.weather_lon->set(lon);
    auto write_error = save_state_settings(state, store);
    if (app.window("main")) {
        emit_null_event(app.events(), event_name::weather_city_changed);
    }
    return write_error;
}

void add_weather_commands(CommandTable& table, const WeatherCommandServices& services) {
    // Copied out so that the lambdas hold their own values and not the services reference, which
    // may be gone when a command runs. The two pointers still refer to the caller's objects.
    const StatusEndpoints endpoints = services.endpoints;
    SystemLocator* locator = services.locator;
    SettingsStore* store = services.settings_store;

    table.add({"get_weather",
               {arg::state()},
               CommandThread::network,
               false,
               [endpoints, locator](const CommandArgs& args) {
                   auto weather = get_weather(args.state(), locator, endpoints);
                   return weather ? reply_record(write_weather_info(weather.value()))
                                  : reply_error(weather.error());
               }});
    table.add({"get_location",
               {},
               CommandThread::network,
               false,
               [endpoints, locator](const CommandArgs&) {
                   // Finding no place is not an error here: the reply is then a record holding
                   // null.
                   const auto location = get_location(locator, endpoints);
                   return reply_record(location ? write_location_info(*location)
                                                : OrderedJson(nullptr));
               }});
    table.add({"search_city",
               {arg::text("query")},
               CommandThread::network,
               false,
               [endpoints](const CommandArgs& args) {
                   auto cities = search_city(args.text("query"), endpoints);
                   return cities ? reply_record(write_city_results(cities.value()))
                                 : reply_error(cities.error());
               }});
    table.add({"save_weather_city",
               {arg::app(), arg::state(), arg::text("city"), arg::f64("lat"), arg::f64("lon")},
               CommandThread::worker,
               false,
               [store](const CommandArgs& args) {
                   // Checked when the command runs, not when it is added, so a table built without
                   // a store still serves the three lookups. A missing store is thrown as a
                   // programming error, apart from the error reply for a failed write.
                   if (store == nullptr) {
                       throw std::logic_error("the weather commands have no settings store");
                   }
                   return reply_null_or_error(save_weather_city(args.app(), args.state(),
                                                                args.text("city"), args.f64("lat"),
                                                                args.f64("lon"), *store));
               }});
}

} // namespace capsulon
