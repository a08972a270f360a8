/*
 * Sends links to the desktop's default handler, directly through GIO or, for clicks in a page,
 * through an injected script that posts the link to the page's message channel. Failures come back
 * as text, which the logging variant prints instead of returning.
 */
#include "platform/linux/opener.h"

#include <gio/gio.h>

#include <cstdio>

namespace capsulon::linux_host {

std::optional<std::string> open_with_default_handler(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        return std::nullopt;
    }
    // The message is copied out before the error that owns it is freed.
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return message;
}

void open_with_default_handler_logged(const std::string& uri) {
    if (auto error = open_with_default_handler(uri)) {
        std::fprintf(stderr, "[open_url] %s: %s\n", uri.c_str(), error->c_str());
    }
}

const char* opener_click_script() {
    // The listener sits on the window in the bubbling phase, so a page handler that ran earlier
    // and prevented the default keeps its click. The composed path finds links inside open shadow
    // trees too. A link with another scheme keeps its normal behaviour.
    return R"JS((() => {
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = event.composedPath ? event.composedPath() : [];
    const link = path.find((el) => el instanceof HTMLAnchorElement && el.href) ||
      (event.target instanceof Element ? event.target.closest("a[href]") : null);
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href); } catch { return; }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.capsulon;
    if (channel) channel.postMessage(JSON.stringify({ cmd: "plugin:opener|open_url", args: { url: link.href } }));
  });
})();)JS";
}

} // namespace capsulon::linux_host
