/*
 * Keeps the event listeners of pages and works out which of them an event reaches. Pages are added
 * to and removed from one list under a mutex; deliveries filters that list by event, page label
 * and target, and groups the matches by page. dispatch_script then turns such a group of handler
 * and id pairs into the JavaScript call that a page runs.
 */
#include "app/listener_registry.h"

#include <algorithm>

namespace capsulon {
namespace {

// Every kind but "Any" is compared by label alone; the kind itself makes no further difference.
bool target_matches(const ListenerTarget& target, const std::string& label) {
    if (target.kind == "Any") {
        return true;
    }
    return target.label == label;
}

} // namespace

std::optional<ListenerTarget> parse_listener_target(const Json& target) {
    if (target.is_null()) {
        return ListenerTarget{};
    }
    // The order matters: reading a missing key of a const Json is undefined, so contains has to
    // come first.
    if (!target.is_object() || !target.contains("kind") || !target["kind"].is_string()) {
        return std::nullopt;
    }
    ListenerTarget parsed;
    parsed.kind = target["kind"].get<std::string>();
    if (parsed.kind == "Any") {
        return parsed;
    }
    if (parsed.kind != "AnyLabel" && parsed.kind != "Window" && parsed.kind != "Webview" &&
        parsed.kind != "WebviewWindow") {
        return std::nullopt;
    }
    if (!target.contains("label") || !target["label"].is_string()) {
        return std::nullopt;
    }
    parsed.label = target["label"].get<std::string>();
    return parsed;
}

std::uint64_t ListenerRegistry::listen(std::uint64_t page, const std::string& event,
                                       ListenerTarget target, std::uint64_t handler) {
    std::lock_guard lock(mutex_);
    // Ids are unique across pages, and registering the same handler twice gives two listeners.
    const auto id = next_id_++;
    listeners_.push_back({page, event, std::move(target), handler, id});
    return id;
}

void ListenerRegistry::unlisten(std::uint64_t page, const std::string& event,
                                std::uint64_t listener_id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) {
        // All three must match, so an id used with another page or event removes nothing.
        return l.page == page && l.event == event && l.id == listener_id;
    });
}

void ListenerRegistry::forget_page(std::uint64_t page) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [page](const Listener& l) { return l.page == page; });
}

std::vector<Delivery>
ListenerRegistry::deliveries(const std::string& event,
                             const std::map<std::uint64_t, std::string>& page_labels,
                             const std::optional<ListenerTarget>& only) const {
    std::lock_guard lock(mutex_);
    std::vector<Delivery> result;
    for (const auto& listener : listeners_) {
        if (listener.event != event) {
            continue;
        }
        const auto label = page_labels.find(listener.page);
        if (label == page_labels.end()) {
            continue;
        }
        // Both the sender's filter and the listener's own target have to accept the label of the
        // listening page.
        if (only && !target_matches(*only, label->second)) {
            continue;
        }
        if (!target_matches(listener.target, label->second)) {
            continue;
        }
        // Listeners 1 and 3 on page 7 and 2 on page 8 give two entries: page 7 with ids 1 and 3,
        // then page 8.
        auto page = std::ranges::find(result, listener.page, &Delivery::page);
        if (page == result.end()) {
            result.push_back({listener.page, {}});
            // push_back may move the elements, so the iterator is taken anew.
            page = std::prev(result.end());
        }
        page->targets.emplace_back(listener.handler, listener.id);
    }
    return result;
}

std::string dispatch_script(const std::string& event, const std::string& payload_json,
                            const std::vector<std::pair<std::uint64_t, std::uint64_t>>& targets) {
    // Handler 10 with id 1 becomes [[10,1]], the second argument of dispatch.
    Json pairs = Json::array();
    for (const auto& [handler, id] : targets) {
        pairs.push_back(Json::array({handler, id}));
    }
    // The payload is already JSON text; it is embedded as a JavaScript expression.
    return "window.__CAPSULON_IPC__&&window.__CAPSULON_IPC__.dispatch({\"event\":" +
           to_json_text(Json(event)) + ",\"payload\":" + payload_json + "}," + to_json_text(pairs) +
           ")";
}

} // namespace capsulon
