#include "platform/linux/capability_usage_linux.h"

#include <utility>

namespace capsulon {

LinuxCapabilityUsage::LinuxCapabilityUsage(LinuxCapabilitySources sources)
    : sources_(std::move(sources)), microphone_watch_(sources_.pulse_server),
      video_watch_(sources_.video_prefix) {}

bool LinuxCapabilityUsage::microphone_in_use() {
    return microphone_watch_.recording_stream_exists();
}

bool LinuxCapabilityUsage::camera_in_use() {
    // Events are read before the scan: one that comes during it is seen next time.
    if (video_watch_.changed_since_last_look()) {
        camera_in_use_ = video_device_held_open(sources_.video_prefix);
    }
    return camera_in_use_;
}

} // namespace capsulon
