/*
 * Polls microphone and camera use and sends both flags as one event when the pair differs from the
 * last reading. That reading belongs to the loop and starts empty; an empty optional equals no
 * value, so the first pass sends even when both are false.
 */
#include "status/privacy_watcher.h"

#include "app/event_payloads.h"
#include "app/events.h"

namespace capsulon {

void privacy_tick(const PrivacyDeps& deps, std::optional<PrivacyUsage>& last) {
    PrivacyUsage now;
    now.microphone = deps.usage.microphone_in_use();
    now.camera = deps.usage.camera_in_use();
    if (last == now) {
        return;
    }
    // A failed emit is dropped; the next change goes out as usual.
    (void)emit_json_event(deps.events, event_name::privacy_usage,
                          privacy_usage_payload(now.camera, now.microphone));
    last = now;
}

void run_privacy_watcher(const PrivacyDeps& deps, Clock& clock, std::stop_token stop) {
    std::optional<PrivacyUsage> last;
    while (!stop.stop_requested()) {
        privacy_tick(deps, last);
        clock.sleep_for(privacy_poll_interval);
    }
}

} // namespace capsulon
