#pragma once
// One AI request at a time: each accepted message opens a new generation, and
// only the worker of the current generation may emit events or write the
// history. A newer message therefore silences an older answer for good,
// whatever the shared stop flag says by then.
#include <cstdint>
#include <functional>
#include <mutex>

namespace capsulon {

class ChatRequestGate {
  public:
    // Opens the next generation; every earlier worker is superseded from now on.
    std::uint64_t begin();
    bool is_current(std::uint64_t generation) const;
    // Runs `action` only while `generation` is current. The gate stays taken
    // meanwhile, so a newer begin() waits until the action is done and nothing
    // of an older answer can follow the newer answer's first event.
    bool run_if_current(std::uint64_t generation, const std::function<void()>& action);

  private:
    mutable std::mutex mutex_;
    std::uint64_t current_ = 0;
};

} // namespace capsulon
