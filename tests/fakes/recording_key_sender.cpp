/*
 * Appends presses and releases to one shared list, so a test can check their order relative to
 * each other, not just their number.
 */
#include "fakes/recording_key_sender.h"

namespace capsulon {

void RecordingKeySender::press(MediaKey key) {
    std::lock_guard lock(mutex_);
    events_.push_back({key, true});
}

void RecordingKeySender::release(MediaKey key) {
    std::lock_guard lock(mutex_);
    events_.push_back({key, false});
}

std::vector<KeyEvent> RecordingKeySender::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

} // namespace capsulon
