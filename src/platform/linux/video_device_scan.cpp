/*
 * Answers whether a process has a matching device open by reading the links in each process's fd
 * folder under the given root. A cheap listing of the device folder comes first and can end the
 * search. After that the first matching link decides, and folders that cannot be listed count as
 * no match.
 */
#include "platform/linux/video_device_scan.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace capsulon {
namespace {

namespace fs = std::filesystem;

// Splits the prefix into folder and name stem: "/dev/video" lists "/dev" and accepts "video0".
bool any_device_exists(const fs::path& prefix) {
    const std::string stem = prefix.filename().string();
    std::error_code error;
    for (fs::directory_iterator entry(prefix.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with(stem)) {
            return true;
        }
    }
    return false;
}

bool is_process_folder(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool holds_device(const fs::path& process, const std::string& device_prefix) {
    std::error_code error;
    for (fs::directory_iterator fd(process / "fd", error), end; !error && fd != end;
         fd.increment(error)) {
        // Kept apart from `error`, which ends the loop: a descriptor closed meanwhile is skipped
        // and the rest are still read.
        std::error_code link_error;
        const fs::path target = fs::read_symlink(fd->path(), link_error);
        if (!link_error && target.native().starts_with(device_prefix)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool video_device_held_open(const std::string& device_prefix, const fs::path& proc_root) {
    // An empty prefix would match every link target.
    if (device_prefix.empty() || !any_device_exists(device_prefix)) {
        return false;
    }
    std::error_code error;
    for (fs::directory_iterator process(proc_root, error), end; !error && process != end;
         process.increment(error)) {
        if (is_process_folder(process->path()) && holds_device(process->path(), device_prefix)) {
            return true;
        }
    }
    return false;
}

} // namespace capsulon
