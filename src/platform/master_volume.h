#pragma once
#include <optional>
#include <string>
#include <variant>

namespace capsulon {

// The level of the default playback device, 0 … 1, or the error text.
using VolumeReading = std::variant<float, std::string>;

// The master volume of the default playback device. Error texts name the
// failing step: "CoCreateInstance failed: {}", "GetDefaultAudioEndpoint
// failed: {}", "Activate IAudioEndpointVolume failed: {}",
// "GetMasterVolumeLevelScalar failed: {}", "SetMasterVolumeLevelScalar failed: {}".
struct MasterVolume {
    virtual ~MasterVolume() = default;
    virtual VolumeReading get_level() = 0;
    // `level` is already within 0 … 1; nullopt on success.
    virtual std::optional<std::string> set_level(float level) = 0;
};

} // namespace capsulon
