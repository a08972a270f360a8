/*
 * Gives out the session list a test has set and logs the control calls made to it. Each control
 * call appends one request, and the list itself stays as it is, so a skip or seek shows in
 * list_sessions only if the test calls set again. Ids are not checked against the list: a request
 * for an unknown session is logged too.
 */
#include "fakes/fake_media_sessions.h"

#include <utility>

namespace capsulon {

void FakeMediaSessions::set(MediaSessionList list) {
    const std::lock_guard lock(mutex_);
    list_ = std::move(list);
}

void FakeMediaSessions::fail_seeks_with(std::optional<std::string> reason) {
    const std::lock_guard lock(mutex_);
    seek_failure_ = std::move(reason);
}

std::vector<SessionRequest> FakeMediaSessions::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

MediaSessionList FakeMediaSessions::list_sessions() {
    const std::lock_guard lock(mutex_);
    return list_;
}

void FakeMediaSessions::skip_next(const std::string& id) {
    const std::lock_guard lock(mutex_);
    requests_.push_back({id, "next", 0});
}

void FakeMediaSessions::skip_previous(const std::string& id) {
    const std::lock_guard lock(mutex_);
    requests_.push_back({id, "previous", 0});
}

void FakeMediaSessions::toggle_play_pause(const std::string& id) {
    const std::lock_guard lock(mutex_);
    requests_.push_back({id, "play_pause", 0});
}

std::optional<std::string> FakeMediaSessions::set_position(const std::string& id,
                                                           std::int64_t position_ms) {
    const std::lock_guard lock(mutex_);
    // Logged before the outcome is returned, so a seek that fails still appears in requests.
    requests_.push_back({id, "seek", position_ms});
    return seek_failure_;
}

} // namespace capsulon
