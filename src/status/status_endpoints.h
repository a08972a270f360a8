#pragma once
// Every outside service of the weather features in one place, so tests can
// point them at a loopback server.
#include <string>

namespace capsulon {

struct StatusEndpoints {
    std::string forecast_base = "https://api.open-meteo.com";
    std::string geocoding_base = "https://geocoding-api.open-meteo.com";
    // Plain HTTP: the free tier of this service offers nothing else.
    std::string ip_location_base = "http://ip-api.com";
};

} // namespace capsulon
