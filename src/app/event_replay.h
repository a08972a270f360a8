#pragma once
// The state that native events announced last, for a page that starts listening
// after it was announced (a page that loads late, or reloads): the track, its
// cover, the play state, the lyric line and the privacy usage.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

struct RememberedEvent {
    std::string name;
    std::string payload_json;
    bool operator==(const RememberedEvent&) const = default;
};

// Not locked: the host records and replays on its UI thread only.
class EventReplay {
  public:
    // Every native emit, in emit order. Events that carry no state are ignored; a
    // track that goes away ("lyric-update" null) takes its track, cover, play
    // state and lyric line with it, so a late page sees no track, as at a start
    // without a player.
    void record(std::string_view name, const std::string& payload_json);

    // What a page that has just subscribed to `event` is sent, in emit order: the
    // remembered `event`, then every event remembered after it that the page
    // already hears. The page subscribes one event after another; without the
    // second part a replayed "media-changed" would blank the lyric line and the
    // progress that a "lyric-update" sent after it had already shown.
    std::vector<RememberedEvent>
    replay_for(std::string_view event,
               const std::function<bool(std::string_view name)>& page_hears) const;

  private:
    struct Entry {
        std::string payload_json;
        std::uint64_t sequence = 0;
    };
    void remember(std::string_view name, const std::string& payload_json);
    void forget(std::string_view name);

    std::map<std::string, Entry, std::less<>> latest_;
    std::uint64_t next_sequence_ = 0;
};

} // namespace capsulon
