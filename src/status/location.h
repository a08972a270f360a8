#pragma once
// Where the computer is: the system's location service first, then the
// IP-address lookup.
#include "status/status_endpoints.h"
#include "status/weather_records.h"

#include <optional>
#include <string_view>

namespace capsulon {

struct SystemLocator;

// Null when neither source knows; every failure falls through to the next
// source, and the end of the chain is the line "[Location] 定位失败".
// `locator` may be null (no system source). Each call asks afresh.
std::optional<LocationInfo> get_location(SystemLocator* locator, const StatusEndpoints& endpoints);

// The IP service's reply body as a location, or null when it is not a
// "success" object with numeric "lat" and "lon".
std::optional<LocationInfo> read_ip_location(std::string_view body);

} // namespace capsulon
