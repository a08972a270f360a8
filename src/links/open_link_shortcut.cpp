#include "links/open_link_shortcut.h"

#include "links/url_check.h"

namespace capsulon {

HotkeyHandler open_link_shortcut_handler(Cell<std::vector<std::string>> pending_urls,
                                         DefaultOpener opener) {
    return [pending_urls = std::move(pending_urls), opener = std::move(opener)](HotkeyState state) {
        if (state != HotkeyState::pressed) {
            return;
        }
        // The lock is held for the copy only, never while a program starts.
        const std::vector<std::string> urls = pending_urls->get();
        // Only web addresses with a host ever reach the default handler.
        if (!urls.empty() && std::holds_alternative<std::string>(validate_url(urls.front()))) {
            opener(urls.front());
        }
    };
}

} // namespace capsulon
