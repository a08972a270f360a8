#pragma once
// The microphone and camera watcher: tells the pages whether either is in use,
// at start and whenever an answer changes.
#include "platform/capability_usage.h"
#include "platform/clock.h"
#include "platform/event_sink.h"

#include <chrono>
#include <optional>
#include <stop_token>

namespace capsulon {

inline constexpr Clock::Duration privacy_poll_interval = std::chrono::milliseconds(1200);

struct PrivacyUsage {
    bool microphone = false;
    bool camera = false;
    bool operator==(const PrivacyUsage&) const = default;
};

struct PrivacyDeps {
    CapabilityUsage& usage;
    EventSink& events;
};

// Reads the microphone, then the camera; sends "privacy-usage" with both when
// there is no earlier reading or either answer changed, and remembers them.
void privacy_tick(const PrivacyDeps& deps, std::optional<PrivacyUsage>& last);

// Reads at once, then every 1.2 s until `stop` is requested.
void run_privacy_watcher(const PrivacyDeps& deps, Clock& clock, std::stop_token stop);

} // namespace capsulon
