#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

struct MenuItem {
    int id = 0;
    std::string label;
};

// A native popup menu at the pointer, one at a time. Called on the UI thread;
// returns at once. When the menu closes, `closed` runs on the UI thread with
// the chosen item's id, or nullopt when it was dismissed. Returns false, and
// never calls `closed`, when no menu was shown: one is open already, or there
// is no pointer to show it at.
struct ContextMenu {
    using Closed = std::function<void(std::optional<int> chosen)>;
    virtual ~ContextMenu() = default;
    virtual bool popup_at_pointer(const std::vector<MenuItem>& items, Closed closed) = 0;
};

} // namespace capsulon
