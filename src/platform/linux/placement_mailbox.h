#pragma once
// Window placements asked for from any thread and carried out on the UI loop,
// latest target first: a request that comes while an earlier one still waits
// for the loop merges into it, so a busy loop never replays stale steps.
#include "platform/linux/window_placement.h"

#include <mutex>
#include <optional>

namespace capsulon::linux_host {

struct PlacementRequest {
    std::optional<WindowOrigin> origin;
    std::optional<WindowExtent> extent;
};

class PlacementMailbox {
  public:
    // Any thread. A newer origin or extent replaces the waiting one. True when
    // nothing was waiting: the caller then posts one take() to the UI loop.
    bool put(const PlacementRequest& request);
    // UI thread. Everything waiting, merged; the mailbox is empty afterwards.
    PlacementRequest take();

  private:
    std::mutex mutex_;
    PlacementRequest waiting_;
    bool posted_ = false;
};

} // namespace capsulon::linux_host
