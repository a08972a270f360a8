/*
 * Decides whether a page may run a built-in command and which addresses the opener accepts. The
 * grants table is flattened once into a set of full command names, and a permission check looks
 * the requested name up there after checking where the call comes from. Whatever is not listed is
 * refused, so a new command has to be added to the table before a page can reach it.
 */
#include "app/permissions.h"

#include <algorithm>
#include <array>
#include "app/text_format.h"
#include <initializer_list>
#include <set>

namespace capsulon {
namespace {

// An initializer_list refers to its elements without owning them. That holds up here because the
// grants are initialised in place and last as long as the program.
struct PluginGrant {
    std::string_view plugin;
    std::initializer_list<std::string_view> commands;
};

// Every built-in command the pages of "main" and "settings" may reach. Apart from two
// internal toggles, the window and webview commands only read state.
const std::array<PluginGrant, 11> kGrants = {{
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
      "framework_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"global-shortcut", {"is_registered", "register", "unregister", "unregister_all"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "theme",
      "title"}},
}};

// The transparent comparison std::less<> lets a string_view be looked up without building a string
// first.
const std::set<std::string, std::less<>>& allow_list() {
    // Built on the first call and read-only afterwards; the language makes this initialisation
    // happen once, even when threads race to it.
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> all;
        for (const auto& grant : kGrants) {
            for (const auto command : grant.commands) {
                // The entry has the same form as the name a page sends: plug-in "event" and
                // command "listen" become "plugin:event|listen".
                all.insert(fill("plugin:{}|{}", {grant.plugin, command}));
            }
        }
        return all;
    }();
    return names;
}

constexpr std::array<std::string_view, 2> kGrantedWindows = {"main", "settings"};

// The opener's scope patterns, each "prefix*".
constexpr std::array<std::string_view, 4> kOpenerScope = {"mailto:", "tel:", "http://", "https://"};

} // namespace

std::optional<BuiltinName> parse_builtin_name(std::string_view name) {
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    // The view was passed by value, so shortening it does not touch the caller's copy.
    name.remove_prefix(prefix.size());
    const auto bar = name.find('|');
    if (bar == std::string_view::npos) {
        return BuiltinName{std::string(name), {}};
    }
    // Splits at the first bar only: "plugin:a|b|c" gives plug-in "a" and command "b|c".
    return BuiltinName{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

// The name is compared whole and is not taken apart by parse_builtin_name. The refusal reads the
// same whether the page, the window or the command was the reason.
std::optional<std::string> check_builtin_permission(std::string_view name,
                                                    const PageCaller& caller) {
    const bool window_granted =
        std::ranges::find(kGrantedWindows, caller.window_label) != kGrantedWindows.end();
    // All three conditions must hold: a listed command is still refused to a page of our own in
    // another window, and to a foreign page in "main".
    if (caller.own_page && window_granted && allow_list().contains(name)) {
        return std::nullopt;
    }
    return fill("Command {} not allowed by ACL", {name});
}

// The prefixes are compared byte for byte, so a scheme written in capitals does not match.
bool opener_scope_allows(std::string_view url) {
    return std::ranges::any_of(kOpenerScope,
                               [url](std::string_view prefix) { return url.starts_with(prefix); });
}

std::string opener_refusal(std::string_view url) {
    return fill("Not allowed to open url {}", {url});
}

// Counts distinct full names, as a set keeps a repeated entry once; the first call builds the
// list.
std::size_t allowed_builtin_count() {
    return allow_list().size();
}

} // namespace capsulon
