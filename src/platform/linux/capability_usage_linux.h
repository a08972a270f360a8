#pragma once
// Microphone use from the sound server, camera use from the processes' open files.
#include "platform/capability_usage.h"
#include "platform/linux/pulse_recording.h"
#include "platform/linux/video_device_scan.h"
#include "platform/linux/video_device_watch.h"

#include <string>

namespace capsulon {

struct LinuxCapabilitySources {
    std::string pulse_server;                                    // empty: the default server
    std::string video_prefix = std::string(video_device_prefix); // camera device paths
};

class LinuxCapabilityUsage final : public CapabilityUsage {
  public:
    explicit LinuxCapabilityUsage(LinuxCapabilitySources sources = {});
    // Follows the sound server on one connection kept between answers.
    bool microphone_in_use() override;
    // Scans the processes' open files only when a camera device was opened,
    // closed, added or removed since the last answer; otherwise that answer stands.
    bool camera_in_use() override;

  private:
    LinuxCapabilitySources sources_;
    PulseRecordingWatch microphone_watch_;
    VideoDeviceWatch video_watch_;
    bool camera_in_use_ = false;
};

} // namespace capsulon
