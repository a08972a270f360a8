#pragma once
// The system's own idea of where the computer is (a location service), asked
// before the IP-address lookup.
#include <optional>

namespace capsulon {

struct GeoPosition {
    double latitude = 0.0;
    double longitude = 0.0;
    bool operator==(const GeoPosition&) const = default;
};

struct SystemLocator {
    virtual ~SystemLocator() = default;
    // Blocks until a position arrives or the service gives up (its own
    // time-out, at most about 10 s); null when there is no service, no access
    // or no position in time.
    virtual std::optional<GeoPosition> locate() = 0;
};

} // namespace capsulon
