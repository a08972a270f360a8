#pragma once
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

struct MenuItem {
    int id = 0;
    std::string label;
};

// A native popup menu at the pointer. Called on the UI thread; blocks until the
// menu closes and returns the chosen item's id, or nullopt when it was dismissed
// (or could not be shown).
struct ContextMenu {
    virtual ~ContextMenu() = default;
    virtual std::optional<int> popup_at_pointer(const std::vector<MenuItem>& items) = 0;
};

} // namespace capsulon
