/*
 * Keeps inotify watches on the device folder and on each matching device, and turns the events
 * queued between two looks into a yes or no. The constructor sets the watches; each look then
 * drains the queue and lists the folder again if matching names came or went. Once `blind_` is set
 * it stays set, so every later look answers yes.
 */
#include "platform/linux/video_device_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

namespace capsulon {
namespace {

constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Both kinds of close are needed: which one is sent depends on whether the file was opened for
// writing.
constexpr std::uint32_t kDeviceEvents = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;

} // namespace

VideoDeviceWatch::VideoDeviceWatch(const std::string& device_prefix)
    : folder_(std::filesystem::path(device_prefix).parent_path()),
      stem_(std::filesystem::path(device_prefix).filename().string()),
      inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (inotify_ < 0 || folder_.empty()) {
        blind_ = true;
        return;
    }
    // Watched before the devices are listed, so one that appears in between still leaves an event.
    folder_watch_ = inotify_add_watch(inotify_, folder_.c_str(), kFolderEvents | IN_ONLYDIR);
    if (folder_watch_ < 0) {
        blind_ = true;
        return;
    }
    watch_devices();
}

VideoDeviceWatch::~VideoDeviceWatch() {
    if (inotify_ >= 0) {
        close(inotify_);
    }
}

void VideoDeviceWatch::watch_devices() {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder_, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->path().filename().string().starts_with(stem_)) {
            continue;
        }
        const int watch = inotify_add_watch(inotify_, entry->path().c_str(), kDeviceEvents);
        if (watch < 0) {
            blind_ = true; // a device this user may not watch: scan every time
        } else {
            device_watches_.insert(watch);
        }
    }
    // The listing stopped early, so some devices may have no watch.
    if (error) {
        blind_ = true;
    }
}

// Reads every queued event; true when one concerns the devices.
bool VideoDeviceWatch::drain_events() {
    bool relevant = false;
    bool devices_changed = false;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t length = read(inotify_, buffer.data(), buffer.size());
        if (length <= 0) {
            if (length < 0 && errno == EINTR) {
                continue;
            }
            break; // EAGAIN: nothing more queued
        }
        for (ssize_t at = 0; at < length;) {
            inotify_event event{};
            // Events vary in length: a fixed header, then `len` bytes holding the padded name. A
            // 16-byte header with `len` 16 moves `at` on by 32.
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            // The queue was full and events were lost, perhaps a new device among them, so the
            // folder is listed again.
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                relevant = true;
                devices_changed = true;
            } else if (event.wd == folder_watch_) {
                if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
                    blind_ = true;
                    relevant = true;
                } else if (event.len > 0 && std::string_view(name).starts_with(stem_)) {
                    relevant = true;
                    devices_changed = true;
                }
            } else if ((event.mask & IN_IGNORED) != 0) {
                device_watches_.erase(event.wd); // the device went away
                relevant = true;
            } else if (device_watches_.contains(event.wd)) {
                relevant = true;
            }
        }
    }
    // Done once after the queue is empty, however many names changed.
    if (devices_changed && !blind_) {
        watch_devices(); // a device that already has a watch keeps it
    }
    return relevant;
}

bool VideoDeviceWatch::changed_since_last_look() {
    // Drained even when the answer is already yes, so that old events do not count again at the
    // next look.
    const bool changed = inotify_ >= 0 && drain_events();
    const bool answer = first_ || blind_ || changed;
    first_ = false;
    return answer;
}

} // namespace capsulon
