/*
 * Fetches current weather and searches for cities, both through one JSON GET helper that turns
 * failures into error texts. For the weather, a complete hand-set place wins and the location
 * lookup is asked only without one; the coordinates then go into the forecast address. Reading a
 * reply is kept apart from fetching it and tolerates missing members, so only the lookup, the
 * transport, the status or broken JSON make a call fail.
 */
#include "status/weather.h"

#include "app/app_state.h"
#include "app/text_format.h"
#include "links/unicode_space.h"
#include "status/location.h"
#include "status/number_text.h"
#include "status/weather_codes.h"

#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

namespace capsulon {

namespace {

struct Place {
    double latitude = 0.0;
    double longitude = 0.0;
    std::string city;
};

// The place set by hand when it is complete: a name and not both coordinates 0.
std::optional<Place> hand_set_place(const AppState& state) {
    // One lock at a time, never two at once.
    std::string city = state.weather_city->get();
    const double latitude = state.weather_lat->get();
    const double longitude = state.weather_lon->get();
    // NaN compares unequal to 0, so a coordinate that is not a number counts as set.
    if (city.empty() || (latitude == 0.0 && longitude == 0.0)) {
        return std::nullopt;
    }
    return Place{latitude, longitude, std::move(city)};
}

// Falls back to 0 when the member is missing or not an integer; a code written as 3.0 is a
// floating-point number and gives 0 as well.
std::int64_t weather_code_of(const Json& current) {
    const auto code = current.find("weather_code");
    if (code == current.end() || !code->is_number_integer()) {
        return 0;
    }
    // The library keeps non-negative integers as unsigned, so a value above the signed maximum has
    // to be caught before the conversion below would change it.
    if (code->is_number_unsigned() &&
        code->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return 0;
    }
    return code->get<std::int64_t>();
}

// A GET through the shared client: the body parsed as JSON, or the error texts
// of the caller's kind (`transport_prefix` for a failure before a status).
HttpResult<Json> get_json(const std::string& url, std::string_view transport_prefix) {
    // The prefix covers a client that could not be made and a request that got no response. Once
    // there is a status, the text is "HTTP ..." without the prefix.
    auto client = shared_http_client();
    if (!client) {
        return HttpResult<Json>::failure(std::string(transport_prefix) + client.error());
    }
    HttpRequest request;
    request.url = url;
    auto response = client.value()->send(request);
    if (!response) {
        return HttpResult<Json>::failure(std::string(transport_prefix) + response.error());
    }
    if (!response->is_success()) {
        return HttpResult<Json>::failure("HTTP " + status_text(response->status));
    }
    // `parse` throws on malformed text; catching it here keeps the exception from reaching the
    // callers.
    try {
        return HttpResult<Json>::success(Json::parse(response->body));
    } catch (const Json::exception& error) {
        return HttpResult<Json>::failure(std::string("解析失败: ") + error.what());
    }
}

} // namespace

WeatherInfo read_forecast(const Json& body, std::string city) {
    // These defaults stand unless the reply supplies usable values, and each is replaced
    // independently: a reply with only a temperature still gets the description of code 0.
    std::int64_t code = 0;
    double temperature = 0.0;
    if (body.is_object()) {
        if (const auto current = body.find("current");
            current != body.end() && current->is_object()) {
            code = weather_code_of(*current);
            if (const auto temp = current->find("temperature_2m");
                temp != current->end() && temp->is_number()) {
                temperature = temp->get<double>();
            }
        }
    }
    return WeatherInfo{weather_description(code), round_temperature(temperature), std::move(city)};
}

HttpResult<WeatherInfo> get_weather(const AppState& state, SystemLocator* locator,
                                    const StatusEndpoints& endpoints) {
    auto place = hand_set_place(state);
    if (place) {
        std::cout << fill("[Weather] 使用手动设置城市: {}", {place->city}) << '\n' << std::flush;
    } else {
        const auto location = get_location(locator, endpoints);
        if (!location) {
            return HttpResult<WeatherInfo>::failure("无法获取位置信息");
        }
        // A system position has no city, so the weather then carries an empty name.
        place = Place{location->latitude, location->longitude, location->city.value_or("")};
    }
    // For 39.9042 and 116 the query reads "latitude=39.9042&longitude=116".
    const std::string url = endpoints.forecast_base +
                            "/v1/forecast?latitude=" + shortest_decimal(place->latitude) +
                            "&longitude=" + shortest_decimal(place->longitude) +
                            "&current=temperature_2m,weather_code&timezone=auto";
    auto body = get_json(url, "天气请求失败: ");
    if (!body) {
        // The error text passes through unchanged; only the result type differs.
        return HttpResult<WeatherInfo>::failure(body.error());
    }
    // The city comes from the chosen place, not from the reply, and can be moved because the
    // address is already built.
    return HttpResult<WeatherInfo>::success(read_forecast(body.value(), std::move(place->city)));
}

std::vector<CityResult> read_city_results(const Json& body) {
    std::vector<CityResult> cities;
    if (!body.is_object()) {
        return cities;
    }
    const auto results = body.find("results");
    // A reply without a "results" array gives an empty list, so a search that finds nothing is a
    // success.
    if (results == body.end() || !results->is_array()) {
        return cities;
    }
    for (const auto& element : *results) {
        if (auto city = read_city_result(element)) {
            cities.push_back(std::move(*city));
        }
    }
    return cities;
}

HttpResult<std::vector<CityResult>> search_city(std::string_view query,
                                                const StatusEndpoints& endpoints) {
    // `trimmed` is a view, so the text behind `query` must stay alive until the address is built.
    const std::string_view trimmed = trim_unicode_space(query);
    if (trimmed.empty()) {
        return HttpResult<std::vector<CityResult>>::success({});
    }
    // The name is percent-encoded because spaces, "&" or Chinese characters would otherwise break
    // the query string.
    const std::string url = endpoints.geocoding_base +
                            "/v1/search?name=" + percent_encode(trimmed) +
                            "&count=8&language=zh&format=json";
    auto body = get_json(url, "请求失败: ");
    if (!body) {
        return HttpResult<std::vector<CityResult>>::failure(body.error());
    }
    return HttpResult<std::vector<CityResult>>::success(read_city_results(body.value()));
}

} // namespace capsulon
