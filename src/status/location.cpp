/*
 * Finds the computer's position by asking the system locator and, if that gives nothing, an IP
 * lookup over HTTP. Each source reduces its failures to an empty result, which is what moves the
 * search on. The result names its source, and a log line records the outcome.
 */
#include "status/location.h"

#include "app/http_client.h"
#include "app/text_format.h"
#include "platform/system_locator.h"
#include "status/number_text.h"

#include <iostream>
#include <string>

namespace capsulon {

namespace {

void print_line(const std::string& line) {
    std::cout << line << '\n' << std::flush;
}

// A missing locator and a failed `locate` look the same to the caller. This source supplies no
// city, so the last member stays empty.
std::optional<LocationInfo> system_location(SystemLocator* locator) {
    if (locator == nullptr) {
        return std::nullopt;
    }
    const auto position = locator->locate();
    if (!position) {
        return std::nullopt;
    }
    print_line(fill("[Location] 系统定位成功: {}, {}",
                    {fixed_decimal(position->latitude, 4), fixed_decimal(position->longitude, 4)}));
    return LocationInfo{position->latitude, position->longitude, "system", std::nullopt};
}

std::optional<LocationInfo> ip_location(const StatusEndpoints& endpoints) {
    auto client = shared_http_client();
    if (!client) {
        return std::nullopt;
    }
    HttpRequest request;
    request.url = endpoints.ip_location_base + "/json?fields=status,lat,lon,city&lang=zh-CN";
    const auto response = client.value()->send(request);
    // No reply, an unsuccessful status and an unusable body all end as an empty result.
    if (!response || !response->is_success()) {
        return std::nullopt;
    }
    auto location = read_ip_location(response->body);
    if (location) {
        // The four decimals and the "未知" placeholder are for the log only; the returned location
        // keeps full precision and an empty city.
        print_line(fill("[Location] IP定位成功: {}, {} ({})",
                        {fixed_decimal(location->latitude, 4),
                         fixed_decimal(location->longitude, 4), location->city.value_or("未知")}));
    }
    return location;
}

} // namespace

std::optional<LocationInfo> read_ip_location(std::string_view body) {
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so is caught by the next check.
    const Json reply = Json::parse(body, nullptr, false);
    if (!reply.is_object()) {
        return std::nullopt;
    }
    const auto status = reply.find("status");
    const auto lat = reply.find("lat");
    const auto lon = reply.find("lon");
    // The tests run left to right, so each iterator is compared with `end()` before it is
    // dereferenced.
    if (status == reply.end() || !status->is_string() || status->get<std::string>() != "success" ||
        lat == reply.end() || !lat->is_number() || lon == reply.end() || !lon->is_number()) {
        return std::nullopt;
    }
    LocationInfo location{lat->get<double>(), lon->get<double>(), "ip", std::nullopt};
    // The city is optional: when it is missing or not a string, the coordinates are still
    // returned.
    if (const auto city = reply.find("city"); city != reply.end() && city->is_string()) {
        location.city = city->get<std::string>();
    }
    return location;
}

std::optional<LocationInfo> get_location(SystemLocator* locator, const StatusEndpoints& endpoints) {
    if (auto location = system_location(locator)) {
        return location;
    }
    if (auto location = ip_location(endpoints)) {
        return location;
    }
    print_line("[Location] 定位失败");
    return std::nullopt;
}

} // namespace capsulon
