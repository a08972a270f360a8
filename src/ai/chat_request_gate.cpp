/*
 * Numbers the requests under one mutex, so checking a generation and acting on it cannot be
 * separated.
 */
#include "ai/chat_request_gate.h"

namespace capsulon {

std::uint64_t ChatRequestGate::begin() {
    const std::lock_guard lock(mutex_);
    return ++current_;
}

bool ChatRequestGate::is_current(std::uint64_t generation) const {
    const std::lock_guard lock(mutex_);
    return generation == current_;
}

bool ChatRequestGate::run_if_current(std::uint64_t generation,
                                     const std::function<void()>& action) {
    const std::lock_guard lock(mutex_);
    if (generation != current_) {
        return false;
    }
    // The mutex is not recursive, so the action must not call this gate.
    action();
    return true;
}

} // namespace capsulon
