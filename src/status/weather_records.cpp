/*
 * Converts the weather structs to JSON for replies and reads geocoding results back from JSON. The
 * writers fill ordered objects, so keys come out in the order they are assigned. The reader checks
 * the type of a value before taking it, so an unsuitable element gives an empty result and not an
 * exception.
 */
#include "status/weather_records.h"

namespace capsulon {

OrderedJson write_location_info(const LocationInfo& location) {
    OrderedJson out = OrderedJson::object();
    out["latitude"] = location.latitude;
    out["longitude"] = location.longitude;
    out["source"] = location.source;
    // The key stays, with null, when the city is unknown, so the object has the same four keys
    // either way.
    out["city"] = location.city ? OrderedJson(*location.city) : OrderedJson(nullptr);
    return out;
}

OrderedJson write_weather_info(const WeatherInfo& weather) {
    OrderedJson out = OrderedJson::object();
    out["desc"] = weather.desc;
    out["temp"] = weather.temp;
    out["city"] = weather.city;
    return out;
}

OrderedJson write_city_result(const CityResult& city) {
    OrderedJson out = OrderedJson::object();
    out["name"] = city.name;
    out["country"] = city.country;
    out["admin1"] = city.admin1;
    out["latitude"] = city.latitude;
    out["longitude"] = city.longitude;
    return out;
}

OrderedJson write_city_results(const std::vector<CityResult>& cities) {
    // Starting from an array makes an empty list come out as [] and not as null.
    OrderedJson out = OrderedJson::array();
    for (const auto& city : cities) {
        out.push_back(write_city_result(city));
    }
    return out;
}

namespace {

std::string text_or_empty(const Json& object, const char* key) {
    const auto found = object.find(key);
    // A missing key and a value of another type, null included, both give an empty string, so
    // these fields cannot reject a city.
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<double> number_of(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    return found->get<double>();
}

} // namespace

std::optional<CityResult> read_city_result(const Json& element) {
    if (!element.is_object()) {
        return std::nullopt;
    }
    const auto name = element.find("name");
    const auto latitude = number_of(element, "latitude");
    const auto longitude = number_of(element, "longitude");
    // An element with a name and a latitude but no longitude is rejected whole, so no city gets a
    // made-up coordinate of 0.
    if (name == element.end() || !name->is_string() || !latitude || !longitude) {
        return std::nullopt;
    }
    return CityResult{name->get<std::string>(), text_or_empty(element, "country"),
                      text_or_empty(element, "admin1"), *latitude, *longitude};
}

} // namespace capsulon
