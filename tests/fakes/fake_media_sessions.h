#pragma once
// Media sessions held in memory, recording the requests made to them, for
// tests. Thread-safe.
#include "platform/media_sessions.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

struct SessionRequest {
    std::string id;
    std::string what; // "next", "previous", "play_pause" or "seek"
    std::int64_t position_ms = 0;
    bool operator==(const SessionRequest&) const = default;
};

class FakeMediaSessions final : public MediaSessions {
  public:
    void set(MediaSessionList list);
    // The reason every seek fails with from now on; nullopt: seeks succeed.
    void fail_seeks_with(std::optional<std::string> reason);
    std::vector<SessionRequest> requests() const;

    MediaSessionList list_sessions() override;
    void skip_next(const std::string& id) override;
    void skip_previous(const std::string& id) override;
    void toggle_play_pause(const std::string& id) override;
    std::optional<std::string> set_position(const std::string& id,
                                            std::int64_t position_ms) override;

  private:
    mutable std::mutex mutex_;
    MediaSessionList list_;
    std::optional<std::string> seek_failure_;
    std::vector<SessionRequest> requests_;
};

} // namespace capsulon
