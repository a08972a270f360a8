#pragma once
// A notice: a short text the capsule unfolds to show for 3.5 s.
#include "app/cells.h"
#include "platform/clock.h"
#include "platform/event_sink.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace capsulon {

inline constexpr Clock::Duration notice_duration = std::chrono::milliseconds(3500);

// Notices take turns, first come first served: the end of one folds the capsule
// and hides the popup, so a second one running alongside would be cut short.
// One queue for the whole program, shared by every caller of show_notice.
class NoticeQueue {
  public:
    // Held for the life of one notice.
    class Turn {
      public:
        explicit Turn(NoticeQueue& queue) : queue_(&queue) {}
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

      private:
        NoticeQueue* queue_;
    };

    // Blocks until every notice that asked before has ended.
    [[nodiscard]] Turn wait_turn();
    // Notices waiting for their turn (not counting the one showing).
    std::size_t waiting() const;

  private:
    void end_turn();

    mutable std::mutex mutex_;
    std::condition_variable turn_ended_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
    std::size_t waiting_ = 0;
};

struct NoticeDeps {
    EventSink& events;
    Flag hover_locked;
    Flag capsule_expanded;
    Clock& clock;
    NoticeQueue& queue;
};

// Waits for its turn, then: locks hovering, unfolds the capsule if it is folded
// ("set-expand" true), sends "show-notice" with the text, sleeps 3.5 s, clears
// the lock and the unfolded flag, and sends "set-expand" false and
// "notice-timeout". Blocks the calling thread throughout.
void show_notice(const NoticeDeps& deps, const std::string& text);

} // namespace capsulon
