#pragma once
// The typed records of the weather commands, written in field order.
#include "app/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

struct LocationInfo {
    double latitude = 0.0;
    double longitude = 0.0;
    std::string source; // "system" or "ip"
    std::optional<std::string> city;
    bool operator==(const LocationInfo&) const = default;
};

struct WeatherInfo {
    std::string desc;
    std::int64_t temp = 0;
    std::string city;
    bool operator==(const WeatherInfo&) const = default;
};

struct CityResult {
    std::string name;
    std::string country;
    std::string admin1;
    double latitude = 0.0;
    double longitude = 0.0;
    bool operator==(const CityResult&) const = default;
};

OrderedJson write_location_info(const LocationInfo& location);
OrderedJson write_weather_info(const WeatherInfo& weather);
OrderedJson write_city_result(const CityResult& city);
OrderedJson write_city_results(const std::vector<CityResult>& cities);

// One element of the geocoding "results" array; null when it lacks a string
// name or numeric coordinates.
std::optional<CityResult> read_city_result(const Json& element);

} // namespace capsulon
