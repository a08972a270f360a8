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
#include <utility>

namespace capsulon {
namespace {

// Windows close while a scan reads them. Their errors are dropped through a
// client-side extension's error hook, which Xlib asks before any process-wide
// handler, so the handlers of GTK and other connections stay untouched.
int drop_scan_error(::Display*, xError*, XExtCodes*, int* result) {
    *result = 0; // the request failed; the scan skips the window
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

std::optional<Property> read_property(::Display* display, Window window, Atom name, Atom type,
                                      long max_longs) {
    Property property;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    const int status =
        XGetWindowProperty(display, window, name, 0, max_longs, False, type, &property.type,
                           &property.format, &property.items, &after, &raw);
    property.data.reset(raw);
    if (status != Success || !property.data || property.type == None) {
        return std::nullopt;
    }
    return property;
}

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
    if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list != nullptr) {
        if (count > 0 && list[0] != nullptr) {
            title = list[0];
        }
        XFreeStringList(list);
    }
    return title;
}

unsigned long window_pid(::Display* display, Window window, Atom net_wm_pid) {
    if (auto pid = read_property(display, window, net_wm_pid, XA_CARDINAL, 1)) {
        if (pid->format == 32 && pid->items == 1) {
            return *reinterpret_cast<const unsigned long*>(pid->data.get());
        }
    }
    return 0;
}

} // namespace

std::string process_executable(unsigned long pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0) {
        return {};
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

struct X11PlayerWindows::Display {
    ::Display* handle = nullptr;
    Atom client_list = None;
    Atom net_wm_name = None;
    Atom net_wm_pid = None;
    Atom utf8_string = None;

    explicit Display(::Display* opened) : handle(opened) {
        if (XExtCodes* codes = XAddExtension(handle); codes != nullptr) {
            XESetError(handle, codes->extension, drop_scan_error);
        }
        client_list = XInternAtom(handle, "_NET_CLIENT_LIST", False);
        net_wm_name = XInternAtom(handle, "_NET_WM_NAME", False);
        net_wm_pid = XInternAtom(handle, "_NET_WM_PID", False);
        utf8_string = XInternAtom(handle, "UTF8_STRING", False);
    }
    ~Display() { XCloseDisplay(handle); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
};

X11PlayerWindows::X11PlayerWindows(std::string display_name, ExecutableOf executable_of)
    : display_name_(std::move(display_name)), executable_of_(std::move(executable_of)) {}

X11PlayerWindows::~X11PlayerWindows() = default;

std::vector<std::string> X11PlayerWindows::player_titles() {
    const std::lock_guard lock(mutex_);
    if (!display_) {
        ::Display* opened = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
        if (opened == nullptr) {
            return {};
        }
        display_ = std::make_unique<Display>(opened);
    }
    ::Display* display = display_->handle;
    std::vector<std::string> titles;
    const auto clients =
        read_property(display, DefaultRootWindow(display), display_->client_list, XA_WINDOW, 65536);
    if (!clients || clients->format != 32) {
        return titles;
    }
    // Xlib hands 32-bit items over as longs.
    const auto* windows = reinterpret_cast<const unsigned long*>(clients->data.get());
    std::map<unsigned long, bool> player_by_pid;
    for (unsigned long i = 0; i < clients->items; ++i) {
        const Window window = windows[i];
        const std::string raw_title =
            window_title(display, window, display_->net_wm_name, display_->utf8_string);
        const std::string title(trim_unicode_space(raw_title));
        if (title.empty()) {
            continue;
        }
        const unsigned long pid = window_pid(display, window, display_->net_wm_pid);
        if (pid == 0) {
            continue;
        }
        auto known = player_by_pid.find(pid);
        if (known == player_by_pid.end()) {
            const std::string executable = executable_of_(pid);
            known = player_by_pid
                        .emplace(pid, !executable.empty() && is_player_process_path(executable))
                        .first;
        }
        if (known->second) {
            titles.push_back(title);
        }
    }
    return titles;
}

} // namespace capsulon
