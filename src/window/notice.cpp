/*
 * Shows notices one at a time: a ticket drawn under the mutex fixes each caller's place, and the
 * Turn that show_notice holds moves the queue on from its destructor, after the last event is
 * sent.
 */
#include "window/notice.h"

#include "app/events.h"

namespace capsulon {

NoticeQueue::Turn::~Turn() {
    queue_->end_turn();
}

NoticeQueue::Turn NoticeQueue::wait_turn() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    ++waiting_;
    // Both counters start at 0, so the first caller passes at once; the second holds 1 and sleeps
    // until end_turn.
    turn_ended_.wait(lock, [&] { return serving_ == ticket; });
    --waiting_;
    return Turn(*this);
}

std::size_t NoticeQueue::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

void NoticeQueue::end_turn() {
    {
        std::lock_guard lock(mutex_);
        ++serving_;
    }
    // Each waiter watches for its own ticket, so waking just one could rouse the wrong one.
    turn_ended_.notify_all();
}

void show_notice(const NoticeDeps& deps, const std::string& text) {
    const NoticeQueue::Turn turn = deps.queue.wait_turn();

    deps.hover_locked->store(true);
    if (!deps.capsule_expanded->load()) {
        deps.capsule_expanded->store(true);
        emit_bool_event(deps.events, event_name::set_expand, true);
    }
    emit_text_event(deps.events, event_name::show_notice, text);

    deps.clock.sleep_for(notice_duration);

    deps.hover_locked->store(false);
    deps.capsule_expanded->store(false);
    emit_bool_event(deps.events, event_name::set_expand, false);
    emit_null_event(deps.events, event_name::notice_timeout);
}

} // namespace capsulon
