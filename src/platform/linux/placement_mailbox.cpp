/*
 * Merges placement requests field by field under one mutex. The put() that finds nothing posted
 * returns true, so one take() is scheduled per batch; take() empties the box and rearms that
 * signal.
 */
#include "platform/linux/placement_mailbox.h"

namespace capsulon::linux_host {

bool PlacementMailbox::put(const PlacementRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.origin) {
        waiting_.origin = request.origin;
    }
    if (request.extent) {
        waiting_.extent = request.extent;
    }
    const bool first = !posted_;
    posted_ = true;
    return first;
}

PlacementRequest PlacementMailbox::take() {
    std::lock_guard lock(mutex_);
    PlacementRequest taken = waiting_;
    waiting_ = PlacementRequest{};
    posted_ = false;
    return taken;
}

} // namespace capsulon::linux_host
