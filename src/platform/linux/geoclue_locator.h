#pragma once
// The computer's position from GeoClue2, the desktop's location service, over D-Bus.
#include "platform/system_locator.h"

#include <chrono>
#include <string>

namespace capsulon {

inline constexpr std::chrono::milliseconds geoclue_default_wait{10000};

class GeoClueLocator final : public SystemLocator {
  public:
    // An empty address means the system bus, where GeoClue lives; tests pass
    // the address of a private bus. `wait` bounds the wait for a first fix.
    explicit GeoClueLocator(std::string bus_address = {},
                            std::chrono::milliseconds wait = geoclue_default_wait);

    // Null, without waiting, when there is no bus or no GeoClue on it, or when
    // GeoClue refuses this program; null after `wait` when no fix comes.
    std::optional<GeoPosition> locate() override;

  private:
    std::string bus_address_;
    std::chrono::milliseconds wait_;
};

} // namespace capsulon
