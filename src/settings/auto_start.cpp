/*
 * Ties starting at login to one desktop entry in the user's autostart folder. An AutoStartPlace
 * carries the folder, the way to find the running executable and the reader and writer of entries;
 * auto_start_enabled() and apply_auto_start() keep no state beyond the entry file. An empty folder
 * or null entries means there is no place: the first then answers false, the second an error.
 */
#include "settings/auto_start.h"

#include "app/json.h"
#include "app/private_files.h"
#include "settings/settings_file.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace capsulon {

namespace {

constexpr const char* entry_file_name = "capsulon.desktop";
constexpr const char* open_failed = "打开注册表失败: ";
constexpr const char* path_failed = "获取程序路径失败: ";
constexpr const char* write_failed = "写入注册表失败: ";

// Desktop entries are UTF-8: bytes that are not become U+FFFD.
std::string repaired_utf8(const std::string& bytes) {
    return Json::parse(to_json_text(Json(bytes))).get<std::string>();
}

// The entry's program is ours when it names this executable, directly or
// through a link.
bool same_program(const std::string& exec_program, const std::filesystem::path& executable) {
    // apply_auto_start() writes the path in repaired form, so the comparison repairs it too; a
    // path with stray bytes would otherwise not match its own entry here.
    if (exec_program == repaired_utf8(executable.string())) {
        return true;
    }
    const std::filesystem::path candidate(exec_program);
    // A relative name would be resolved against the current folder and could match by chance.
    if (!candidate.is_absolute()) {
        return false;
    }
    std::error_code error;
    return std::filesystem::equivalent(candidate, executable, error) && !error;
}

} // namespace

// With an empty folder this is a bare relative name, so callers check the folder first.
std::filesystem::path AutoStartPlace::entry_path() const {
    return folder / entry_file_name;
}

ExecutablePathResult current_executable_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return error.message();
    }
    return path;
}

AutoStartPlace default_auto_start_place(const AutoStartEntries& entries) {
    const std::filesystem::path base = default_settings_base_folder();
    AutoStartPlace place;
    // Only the address is kept: entries must outlive the returned place.
    place.entries = &entries;
    if (base.is_absolute()) {
        place.folder = base / "autostart";
    }
    place.executable_path = current_executable_path;
    return place;
}

bool auto_start_enabled(const AutoStartPlace& place) {
    if (place.folder.empty() || place.entries == nullptr) {
        return false;
    }
    const std::optional<AutoStartEntry> entry = place.entries->read(place.entry_path());
    if (!entry || entry->hidden || entry->exec_arguments.empty()) {
        return false;
    }
    const ExecutablePathResult executable = place.executable_path();
    const auto* path = std::get_if<std::filesystem::path>(&executable);
    return path != nullptr && same_program(entry->exec_arguments.front(), *path);
}

std::optional<std::string> apply_auto_start(const AutoStartPlace& place, bool enabled) {
    if (place.folder.empty() || place.entries == nullptr) {
        return std::string(open_failed) + error_text(ENOENT);
    }
    std::error_code error;
    std::filesystem::create_directories(place.folder, error);
    if (error) {
        return open_failed + error.message();
    }
    if (!std::filesystem::is_directory(place.folder, error)) {
        // error is empty when the path exists but is something else, hence ENOTDIR.
        return open_failed + (error ? error.message() : error_text(ENOTDIR));
    }
    // Adding, replacing or removing a name in a folder takes both write and search permission, so
    // the check runs for disabling too.
    if (::access(place.folder.c_str(), W_OK | X_OK) != 0) {
        return open_failed + error_text(errno);
    }

    if (!enabled) {
        std::filesystem::remove(place.entry_path(), error); // a missing entry is no error
        return std::nullopt;
    }

    const ExecutablePathResult executable = place.executable_path();
    if (const auto* failure = std::get_if<std::string>(&executable)) {
        return path_failed + *failure;
    }
    const std::string program = repaired_utf8(std::get<std::filesystem::path>(executable).string());
    if (auto failure = place.entries->write(place.entry_path(), program)) {
        return write_failed + *failure;
    }
    return std::nullopt;
}

} // namespace capsulon
