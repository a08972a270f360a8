#pragma once
// Tells whether a camera device may have been opened, closed, added or removed
// since the last look, so the costly scan of every process's open files runs only
// then. Reads inotify without waiting; nothing runs between looks.
#include <filesystem>
#include <set>
#include <string>

namespace capsulon {

class VideoDeviceWatch {
  public:
    // `device_prefix` as for video_device_held_open: a folder and a name stem
    // ("/dev/video"). The folder is watched for devices coming and going, each
    // device for being opened and closed.
    explicit VideoDeviceWatch(const std::string& device_prefix);
    ~VideoDeviceWatch();
    VideoDeviceWatch(const VideoDeviceWatch&) = delete;
    VideoDeviceWatch& operator=(const VideoDeviceWatch&) = delete;

    // True on the first call, whenever something happened since the last call,
    // and always when the folder or a device cannot be watched (the caller then
    // scans every time, as without the watch).
    bool changed_since_last_look();

  private:
    void watch_devices();
    bool drain_events();

    std::filesystem::path folder_;
    std::string stem_;
    int inotify_ = -1;
    int folder_watch_ = -1;
    std::set<int> device_watches_;
    bool blind_ = false; // something could not be watched
    bool first_ = true;
};

} // namespace capsulon
