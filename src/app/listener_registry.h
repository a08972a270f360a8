#pragma once
// The pages' event subscriptions, as the host keeps them: per page, the event
// name, the target filter and the page's handler number, under a listener id.
#include "app/json.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

struct ListenerTarget {
    // "Any", or "AnyLabel"/"Window"/"Webview" with a label.
    std::string kind = "Any";
    std::string label;
};
std::optional<ListenerTarget> parse_listener_target(const Json& target);

// One page's (handler, listener id) pairs to call for one event.
struct Delivery {
    std::uint64_t page = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> targets;
};

class ListenerRegistry {
  public:
    // Returns the listener id the page's bridge gets back.
    std::uint64_t listen(std::uint64_t page, const std::string& event, ListenerTarget target,
                         std::uint64_t handler);
    void unlisten(std::uint64_t page, const std::string& event, std::uint64_t listener_id);
    // A page that reloads or closes loses every subscription.
    void forget_page(std::uint64_t page);
    // Who hears `event`; `only_label` limits it to pages of one window (emit_to).
    std::vector<Delivery>
    deliveries(const std::string& event, const std::map<std::uint64_t, std::string>& page_labels,
               const std::optional<ListenerTarget>& only = std::nullopt) const;

  private:
    struct Listener {
        std::uint64_t page;
        std::string event;
        ListenerTarget target;
        std::uint64_t handler;
        std::uint64_t id;
    };
    mutable std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::uint64_t next_id_ = 1;
};

// The script that hands one event to a page's bridge.
std::string dispatch_script(const std::string& event, const std::string& payload_json,
                            const std::vector<std::pair<std::uint64_t, std::uint64_t>>& targets);

} // namespace capsulon
