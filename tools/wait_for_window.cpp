// Waits until process PID shows a window on the X display named by $DISPLAY:
//   wait_for_window PID
// Exit code 0 once a viewable window carries _NET_WM_PID = PID, 1 when the
// process ends first (or is a zombie), 2 on wrong arguments. An unreachable
// display is tried again until one of the two happens, since the program then
// fails on its own. scripts/start uses it to say the program is running only
// once that is true; it needs nothing beyond the X client library the program
// is built with.
#include <xcb/xcb.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/types.h>

namespace {

constexpr xcb_atom_t no_atom = XCB_ATOM_NONE;

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

struct FreeDeleter {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Alive and not a zombie waiting for its parent.
bool process_running(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        return false;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // "PID (COMMAND) STATE …": the command may hold spaces and brackets.
    const auto closing = line.rfind(')');
    return closing == std::string::npos || closing + 2 >= line.size() || line[closing + 2] != 'Z';
}

// Interned for real: on a fresh display with no window manager nobody may have
// made the atom yet, and asking only for an existing one would give None for
// good.
xcb_atom_t pid_atom(xcb_connection_t* connection) {
    constexpr std::string_view name = "_NET_WM_PID";
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : no_atom;
}

// Walks every window below the roots, a level at a time so that each level's
// requests travel together.
bool has_viewable_window(xcb_connection_t* connection, xcb_atom_t wm_pid, pid_t pid) {
    std::vector<xcb_window_t> level;
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem;
         xcb_screen_next(&screens)) {
        level.push_back(screens.data->root);
    }
    while (!level.empty()) {
        std::vector<xcb_query_tree_cookie_t> trees;
        std::vector<xcb_get_property_cookie_t> pids;
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        for (const xcb_window_t window : level) {
            trees.push_back(xcb_query_tree(connection, window));
            pids.push_back(
                xcb_get_property(connection, 0, window, wm_pid, XCB_ATOM_CARDINAL, 0, 1));
            attributes.push_back(xcb_get_window_attributes(connection, window));
        }
        std::vector<xcb_window_t> next;
        bool found = false;
        for (std::size_t i = 0; i < level.size(); ++i) {
            // A window that went away meanwhile has no reply: it is skipped.
            const Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection, trees[i], nullptr));
            const Reply<xcb_get_property_reply_t> property(
                xcb_get_property_reply(connection, pids[i], nullptr));
            const Reply<xcb_get_window_attributes_reply_t> attribute(
                xcb_get_window_attributes_reply(connection, attributes[i], nullptr));
            if (property && property->format == 32 &&
                xcb_get_property_value_length(property.get()) == 4 && attribute &&
                attribute->map_state == XCB_MAP_STATE_VIEWABLE) {
                const auto owner =
                    *static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
                found = found || owner == static_cast<std::uint32_t>(pid);
            }
            if (tree) {
                const xcb_window_t* children = xcb_query_tree_children(tree.get());
                next.insert(next.end(), children,
                            children + xcb_query_tree_children_length(tree.get()));
            }
        }
        if (found) {
            return true;
        }
        level = std::move(next);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    pid_t pid = 0;
    const std::string_view text = argc == 2 ? argv[1] : "";
    if (text.empty() ||
        std::from_chars(text.data(), text.data() + text.size(), pid).ptr !=
            text.data() + text.size() ||
        pid <= 0) {
        std::fprintf(stderr, "usage: wait_for_window PID\n");
        return 2;
    }
    Connection connection;
    xcb_atom_t wm_pid = no_atom;
    while (process_running(pid)) {
        if (!connection || xcb_connection_has_error(connection.get())) {
            connection.reset(xcb_connect(nullptr, nullptr));
            wm_pid = no_atom;
        }
        if (wm_pid == no_atom && !xcb_connection_has_error(connection.get())) {
            wm_pid = pid_atom(connection.get());
        }
        if (wm_pid != no_atom && has_viewable_window(connection.get(), wm_pid, pid)) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return 1;
}
