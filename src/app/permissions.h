#pragma once
// Which of the framework's built-in page commands a page may call.
#include <optional>
#include <string>
#include <string_view>

namespace capsulon {

// "plugin:event|listen" → plug-in "event", command "listen" (empty when no "|").
struct BuiltinName {
    std::string plugin;
    std::string command;
};
std::optional<BuiltinName> parse_builtin_name(std::string_view name);

// The caller of a page command as the host knows it.
struct PageCaller {
    std::string window_label;
    bool own_page = false; // the page was served by our own scheme
};

// Nullopt when the built-in command may run for this caller; otherwise the refusal text.
std::optional<std::string> check_builtin_permission(std::string_view name,
                                                    const PageCaller& caller);

// The opener's address scope: mailto:, tel:, http:// and https:// addresses only.
bool opener_scope_allows(std::string_view url);
std::string opener_refusal(std::string_view url);

// Number of built-in commands on the allow-list (for diagnostics and tests).
std::size_t allowed_builtin_count();

} // namespace capsulon
