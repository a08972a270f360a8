#pragma once
// The current weather for the hand-set place or the computer's position, and
// the place search of the settings page.
#include "app/http_client.h"
#include "status/status_endpoints.h"
#include "status/weather_records.h"

#include <string_view>
#include <vector>

namespace capsulon {

struct AppState;
struct SystemLocator;

// Fails with "无法获取位置信息", "天气请求失败: {}", "HTTP {}" or "解析失败: {}".
HttpResult<WeatherInfo> get_weather(const AppState& state, SystemLocator* locator,
                                    const StatusEndpoints& endpoints);

// The forecast reply's body as the capsule's weather (members that are missing
// or of another type count as code 0 and 0 degrees).
WeatherInfo read_forecast(const Json& body, std::string city);

// Fails with "请求失败: {}", "HTTP {}" or "解析失败: {}". A query that is
// empty once trimmed sends nothing and finds nothing.
HttpResult<std::vector<CityResult>> search_city(std::string_view query,
                                                const StatusEndpoints& endpoints);

// The "results" of a geocoding reply, malformed places left out.
std::vector<CityResult> read_city_results(const Json& body);

} // namespace capsulon
