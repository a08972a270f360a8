#pragma once

namespace capsulon {

// Whether some program records from the microphone or the camera right now.
// A source that cannot be read answers false. Called from the privacy
// watcher's thread only.
struct CapabilityUsage {
    virtual ~CapabilityUsage() = default;
    virtual bool microphone_in_use() = 0;
    virtual bool camera_in_use() = 0;
};

} // namespace capsulon
