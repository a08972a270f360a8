#pragma once
#include <string>
#include <vector>

namespace capsulon {

// One user-defined link handler: addresses matching `pattern` go to `app_path`.
struct LinkHandler {
    std::string id;
    std::string name;
    std::string pattern;
    std::string app_path;
    bool enabled = true;

    bool operator==(const LinkHandler&) const = default;
};

using LinkHandlers = std::vector<LinkHandler>;

} // namespace capsulon
