#pragma once
#include <string>
#include <vector>

namespace capsulon {

// The titles of the music player's top-level windows, trimmed, in the
// desktop's window order; a window or process that cannot be read is left out.
struct PlayerWindowTitles {
    virtual ~PlayerWindowTitles() = default;
    virtual std::vector<std::string> player_titles() = 0;
    // The titles are not needed until the next player_titles(): a source that
    // follows the windows' changes may stop following them meanwhile.
    virtual void rest() {}
};

} // namespace capsulon
