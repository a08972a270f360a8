/*
 * Lists the titles of windows that belong to player processes, read over an X connection of its
 * own. The first player_titles() call opens the connection, asks for property changes and reads
 * every listed window; later calls drain the queued events and read again only what changed,
 * answering the rest from the cache. rest() ends the following and drops the cache but keeps the
 * connection, so the next call starts with a full reading. Both methods hold the mutex for their
 * whole run, since connection and cache are shared between them.
 */
#include "platform/linux/x11_player_windows.h"

#include "links/unicode_space.h"
#include "media/player_title.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <map>
#include <set>
#include <utility>

namespace capsulon {
namespace {

// Windows close while a scan reads them. Their errors are dropped through a
// client-side extension's error hook, which Xlib asks before any process-wide
// handler, so the handlers of GTK and other connections stay untouched.
int drop_scan_error(::Display*, xError*, XExtCodes*, int* result) {
    *result = 0; // the request failed; the scan skips the window
    // Tells Xlib that the error has been dealt with, so it goes no further to the process-wide
    // handler.
    return True;
}

struct XFree_ {
    void operator()(unsigned char* data) const { XFree(data); }
};
using XData = std::unique_ptr<unsigned char, XFree_>;

struct Property {
    XData data;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
};

// max_longs counts 32-bit units, so 4096 reads at most 16384 bytes and a longer value is cut
// there. If the property exists with another type, X reports that type and no items; callers
// therefore check format and items before they touch the data.
std::optional<Property> read_property(::Display* display, Window window, Atom name, Atom type,
                                      long max_longs) {
    Property property;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    const int status =
        XGetWindowProperty(display, window, name, 0, max_longs, False, type, &property.type,
                           &property.format, &property.items, &after, &raw);
    // Taken over before the checks, so the early return frees it as well.
    property.data.reset(raw);
    if (status != Success || !property.data || property.type == None) {
        return std::nullopt;
    }
    return property;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME, converted to UTF-8. Empty
// when the window has neither or has gone.
std::string window_title(::Display* display, Window window, Atom net_wm_name, Atom utf8_string) {
    if (auto name = read_property(display, window, net_wm_name, utf8_string, 4096)) {
        if (name->format == 8 && name->items > 0) {
            return std::string(reinterpret_cast<const char*>(name->data.get()), name->items);
        }
    }
    XTextProperty text{};
    if (XGetWMName(display, window, &text) == 0 || text.value == nullptr) {
        return {};
    }
    const XData owned(text.value);
    char** list = nullptr;
    int count = 0;
    std::string title;
    // A positive result counts characters that could not be converted, and the list is still
    // usable; only negative values are failures.
    if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list != nullptr) {
        if (count > 0 && list[0] != nullptr) {
            title = list[0];
        }
        XFreeStringList(list);
    }
    return title;
}

// Returns 0 when the window names no process or has closed. The value is read as an unsigned long
// because that is how Xlib stores a 32-bit item, even where a long has 64 bits.
unsigned long window_pid(::Display* display, Window window, Atom net_wm_pid) {
    if (auto pid = read_property(display, window, net_wm_pid, XA_CARDINAL, 1)) {
        if (pid->format == 32 && pid->items == 1) {
            return *reinterpret_cast<const unsigned long*>(pid->data.get());
        }
    }
    return 0;
}

} // namespace

// Empty when the link cannot be read, for instance because the process has ended or belongs to
// another user.
std::string process_executable(unsigned long pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0) {
        return {};
    }
    // readlink() writes no terminating zero; its return value is the only mark of where the path
    // ends.
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// Owns the connection and the atoms looked up on it. Inside the class this name hides Xlib's own
// type, hence the leading :: wherever that one is meant.
struct X11PlayerWindows::Display {
    ::Display* handle = nullptr;
    Atom client_list = None;
    Atom net_wm_name = None;
    Atom net_wm_pid = None;
    Atom utf8_string = None;

    explicit Display(::Display* opened) : handle(opened) {
        // Registers an extension on the client side only, to get a slot for the error hook on this
        // one connection.
        if (XExtCodes* codes = XAddExtension(handle); codes != nullptr) {
            XESetError(handle, codes->extension, drop_scan_error);
        }
        // False creates an atom that does not exist yet, so a property that first appears later
        // still matches.
        client_list = XInternAtom(handle, "_NET_CLIENT_LIST", False);
        net_wm_name = XInternAtom(handle, "_NET_WM_NAME", False);
        net_wm_pid = XInternAtom(handle, "_NET_WM_PID", False);
        utf8_string = XInternAtom(handle, "UTF8_STRING", False);
    }
    ~Display() { XCloseDisplay(handle); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
};

// What is known of the client windows while they are followed.
struct X11PlayerWindows::Followed {
    // A new entry has pid 0 and is no player until its first reading.
    struct Client {
        std::string title; // trimmed
        unsigned long pid = 0;
        bool player = false;
    };
    std::vector<Window> order; // _NET_CLIENT_LIST
    std::map<Window, Client> clients;
    std::set<Window> changed; // to be read again
    // Starts out true so that the first pass reads the list without waiting for an event.
    bool list_changed = true;
};

X11PlayerWindows::X11PlayerWindows(std::string display_name, ExecutableOf executable_of)
    : display_name_(std::move(display_name)), executable_of_(std::move(executable_of)) {}

// Defined here because destroying the owned Display and Followed needs their complete types.
X11PlayerWindows::~X11PlayerWindows() = default;

std::vector<std::string> X11PlayerWindows::player_titles() {
    const std::lock_guard lock(mutex_);
    // A failed open leaves display_ empty, so the next call tries again. An empty name becomes
    // null, for which Xlib uses the DISPLAY environment variable.
    if (!display_) {
        ::Display* opened = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
        if (opened == nullptr) {
            return {};
        }
        display_ = std::make_unique<Display>(opened);
    }
    ::Display* display = display_->handle;
    const Window root = DefaultRootWindow(display);
    if (!followed_) {
        // Selected before anything is read, so no change after the reading is missed.
        XSelectInput(display, root, PropertyChangeMask);
        followed_ = std::make_unique<Followed>();
    }
    Followed& followed = *followed_;

    // XPending() does not wait, and XNextEvent() is called only when an event is queued, so the
    // drain cannot block. Many changes to one window collapse into one entry of the set.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != PropertyNotify) {
            continue;
        }
        const XPropertyEvent& change = event.xproperty;
        if (change.window == root) {
            // The old value is kept in the expression so that a later event for another root
            // property cannot reset the flag.
            followed.list_changed = followed.list_changed || change.atom == display_->client_list;
        } else if (change.atom == display_->net_wm_name || change.atom == XA_WM_NAME ||
                   change.atom == display_->net_wm_pid) {
            followed.changed.insert(change.window);
        }
    }

    if (followed.list_changed) {
        followed.list_changed = false;
        followed.order.clear();
        const auto list = read_property(display, root, display_->client_list, XA_WINDOW, 65536);
        if (list && list->format == 32) {
            // Xlib hands 32-bit items over as longs.
            const auto* windows = reinterpret_cast<const unsigned long*>(list->data.get());
            followed.order.assign(windows, windows + list->items);
        }
        const std::set<Window> listed(followed.order.begin(), followed.order.end());
        std::erase_if(followed.clients, [&](const auto& client) {
            if (listed.contains(client.first)) {
                return false;
            }
            // A window may leave the list and still exist, so its events are turned off. If it has
            // closed, the request fails and the error hook drops the error.
            XSelectInput(display, client.first, NoEventMask);
            followed.changed.erase(client.first);
            return true;
        });
        for (const Window window : followed.order) {
            // True only for a window not known before; one that stays listed keeps its cached
            // title and verdict.
            if (followed.clients.try_emplace(window).second) {
                // Selected before the window is read below, so a title that changes during the
                // reading queues an event for the next call.
                XSelectInput(display, window, PropertyChangeMask);
                followed.changed.insert(window);
            }
        }
    }

    std::map<unsigned long, bool> player_by_pid; // each process judged once per reading
    for (const Window window : followed.changed) {
        const auto client = followed.clients.find(window);
        if (client == followed.clients.end()) {
            continue; // no longer listed, or not a client
        }
        Followed::Client& read = client->second;
        const std::string raw_title =
            window_title(display, window, display_->net_wm_name, display_->utf8_string);
        read.title = std::string(trim_unicode_space(raw_title));
        const unsigned long pid = window_pid(display, window, display_->net_wm_pid);
        // The title is already updated at this point; only the lookup of the executable is spared.
        // Pid 0 is excluded because it identifies no process.
        if (pid == read.pid && pid != 0) {
            continue; // the same process: its verdict stands
        }
        read.pid = pid;
        // Reset first, so a window that loses its pid or passes to another process does not keep
        // the old verdict.
        read.player = false;
        if (pid == 0) {
            continue;
        }
        // Three changed windows of one new process cause one call to executable_of_; the other two
        // take the stored answer. An empty path counts as no player.
        auto known = player_by_pid.find(pid);
        if (known == player_by_pid.end()) {
            const std::string executable = executable_of_(pid);
            known = player_by_pid
                        .emplace(pid, !executable.empty() && is_player_process_path(executable))
                        .first;
        }
        read.player = known->second;
    }
    followed.changed.clear();

    std::vector<std::string> titles;
    for (const Window window : followed.order) {
        // at() finds an entry for each listed window, because order and clients are brought into
        // step whenever the list is read.
        const Followed::Client& client = followed.clients.at(window);
        if (client.player && !client.title.empty()) {
            titles.push_back(client.title);
        }
    }
    return titles;
}

void X11PlayerWindows::rest() {
    const std::lock_guard lock(mutex_);
    // Nothing is being followed, so nothing is selected. Past this check display_ is set, since
    // followed_ is only created after it.
    if (!followed_) {
        return;
    }
    ::Display* display = display_->handle;
    XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    for (const auto& client : followed_->clients) {
        XSelectInput(display, client.first, NoEventMask);
    }
    // Drops the events already on their way; none follow.
    XSync(display, True);
    // Its absence makes the next player_titles() select events again and read everything anew;
    // what changed in between was not reported.
    followed_.reset();
}

} // namespace capsulon
