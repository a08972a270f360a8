#include "links/open_link_shortcut.h"

#include "links/url_check.h"

#include <optional>

namespace capsulon {

HotkeyHandler open_link_shortcut_handler(Cell<std::vector<std::string>> pending_urls,
                                         DefaultOpener opener) {
    return [pending_urls = std::move(pending_urls), opener = std::move(opener)](HotkeyState state) {
        if (state != HotkeyState::pressed) {
            return;
        }
        // The lock is held to copy the first address only, never while a program starts.
        const std::optional<std::string> first =
            pending_urls->update([](const std::vector<std::string>& urls) {
                return urls.empty() ? std::nullopt : std::optional<std::string>(urls.front());
            });
        // Only web addresses with a host ever reach the default handler.
        if (first && std::holds_alternative<std::string>(validate_url(*first))) {
            opener(*first);
        }
    };
}

} // namespace capsulon
