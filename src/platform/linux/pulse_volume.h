#pragma once
// The master volume as the default sink's volume on the sound server.
#include "platform/master_volume.h"

#include <chrono>
#include <string>

namespace capsulon {

inline constexpr std::chrono::milliseconds pulse_volume_timeout{2000};

// Each call connects afresh (`server` as libpulse names one, empty for the
// default), finds the default sink and reads or scales its volume, keeping
// the balance between channels. The level is the loudest channel against the
// sound server's normal volume, capped at 1. The error texts keep the names
// of the steps of the Windows audio API, with the sound server's reason:
// connecting is "CoCreateInstance", finding the default sink
// "GetDefaultAudioEndpoint", reading it "Activate IAudioEndpointVolume".
class PulseMasterVolume final : public MasterVolume {
  public:
    explicit PulseMasterVolume(std::string server = {},
                               std::chrono::milliseconds timeout = pulse_volume_timeout);

    VolumeReading get_level() override;
    std::optional<std::string> set_level(float level) override;

  private:
    std::string server_;
    std::chrono::milliseconds timeout_;
};

} // namespace capsulon
