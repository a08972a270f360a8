#pragma once
// Whether some process holds a camera device open.
#include <filesystem>
#include <string>
#include <string_view>

namespace capsulon {

inline constexpr std::string_view video_device_prefix = "/dev/video";

// True when a process under `proc_root` has an open file whose path begins with
// `device_prefix`. When no such device exists at all the processes are not
// looked at. Processes whose open files this user may not read are skipped.
bool video_device_held_open(const std::string& device_prefix = std::string(video_device_prefix),
                            const std::filesystem::path& proc_root = "/proc");

} // namespace capsulon
