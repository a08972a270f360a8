#include "platform/linux/capability_usage_linux.h"

#include "platform/linux/pulse_recording.h"

#include <utility>

namespace capsulon {

LinuxCapabilityUsage::LinuxCapabilityUsage(LinuxCapabilitySources sources)
    : sources_(std::move(sources)) {}

bool LinuxCapabilityUsage::microphone_in_use() {
    return pulse_recording_stream_exists(sources_.pulse_server);
}

bool LinuxCapabilityUsage::camera_in_use() {
    return video_device_held_open(sources_.video_prefix);
}

} // namespace capsulon
