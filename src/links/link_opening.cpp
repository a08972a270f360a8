#include "links/link_opening.h"

#include "links/launch_handler_app.h"
#include "links/link_matching.h"
#include "links/url_check.h"

#include <cstdio>
#include <variant>

namespace capsulon {

void open_url(const DefaultOpener& opener, const std::string& url) {
    const auto checked = validate_url(url);
    if (const auto* error = std::get_if<UrlError>(&checked)) {
        std::fprintf(stderr, "[open_url] URL 验证失败: %s\n", error->text.c_str());
        return;
    }
    opener(url);
}

std::optional<std::string> open_url_with_whitelist(const DefaultOpener& opener,
                                                   const std::string& url) {
    const auto checked = validate_url(url);
    if (const auto* error = std::get_if<UrlError>(&checked)) {
        return error->text;
    }
    opener(url);
    return std::nullopt;
}

std::optional<std::string> open_link_with_handler(const Cell<LinkHandlers>& handlers,
                                                  const DefaultOpener& opener,
                                                  ProcessLauncher& launcher,
                                                  const std::string& url) {
    const auto checked = validate_url(url);
    if (const auto* error = std::get_if<UrlError>(&checked)) {
        return error->text;
    }
    // A copy: the launch may wait on the file system or on a program's start, and
    // the settings page must never wait for that to read or save the list.
    const LinkHandlers list = handlers->get();
    for (const LinkHandler& handler : list) {
        if (link_handler_matches(handler, url)) {
            return launch_handler_app(launcher, handler.app_path, url);
        }
    }
    opener(url);
    return std::nullopt;
}

} // namespace capsulon
