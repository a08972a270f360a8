#include "links/link_matching.h"

#include <re2/re2.h>

namespace capsulon {

bool link_handler_matches(const LinkHandler& handler, std::string_view address) {
    if (!handler.enabled || handler.app_path.empty()) {
        return false;
    }
    RE2::Options options;
    // A user's broken pattern is skipped without a word.
    options.set_log_errors(false);
    const RE2 expression(handler.pattern, options);
    if (!expression.ok()) {
        return false;
    }
    return RE2::PartialMatch(address, expression);
}

} // namespace capsulon
