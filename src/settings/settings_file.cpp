#include "settings/settings_file.h"

#include "app/app_state.h"
#include "app/outside_file.h"
#include "app/private_files.h"
#include "app/utf8.h"
#include "settings/ai_key_protection.h"
#include "settings/file_replacement.h"
#include "settings/settings_json.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <variant>

namespace capsulon {

namespace {

constexpr const char* folder_name = "capsulon";
constexpr const char* file_name = "settings.json";

struct FileRead {
    std::optional<std::string> text;
    bool exists = false;
};

// Through the reader for files others put in our way: a pipe, a device or a
// huge file in the settings' place gives the defaults instead of a stalled or
// swamped start.
FileRead read_file(const std::filesystem::path& path) {
    auto read = read_outside_file(path, max_settings_file_bytes);
    if (auto* file = std::get_if<OutsideFile>(&read)) {
        return FileRead{std::move(file->content), true};
    }
    struct stat info {};
    const bool missing = ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
    return FileRead{std::nullopt, !missing};
}

std::optional<SettingsData> read_record(const FileRead& file) {
    if (file.text && is_valid_utf8(*file.text)) {
        return read_settings_data(*file.text).data;
    }
    return std::nullopt;
}

// A file that is there but would not load: broken when the program started, or
// by hand since. The save keeps it aside rather than destroy it.
bool is_unusable(const FileRead& file) {
    return file.exists && !read_record(file);
}

} // namespace

std::filesystem::path default_settings_base_folder() {
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    if (config_home != nullptr && config_home[0] == '/') {
        return std::filesystem::path(config_home);
    }
    if (const std::optional<std::filesystem::path> home = user_home_folder()) {
        return *home / ".config";
    }
    return std::filesystem::path(".");
}

SettingsStore::SettingsStore(std::filesystem::path base_folder, SecretStore& secrets,
                             FileSystemCalls& files)
    : base_folder_(std::move(base_folder)), secrets_(secrets), files_(files) {}

std::unique_lock<std::mutex> SettingsStore::close_for_exit(std::chrono::milliseconds bound) const {
    // Polled rather than a timed lock: the thread sanitizer cannot follow a timed
    // mutex's lock, and the exit waits for one save at most.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(mutex_, std::try_to_lock);
    while (!lock.owns_lock() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        static_cast<void>(lock.try_lock());
    }
    return lock;
}

std::filesystem::path SettingsStore::folder() const {
    return base_folder_ / folder_name;
}

std::filesystem::path SettingsStore::file_path() const {
    return folder() / file_name;
}

std::filesystem::path SettingsStore::bad_file_path() const {
    const std::filesystem::path target = link_target(file_path());
    return target.parent_path() / (target.filename().string() + ".bad");
}

std::filesystem::path settings_file_path(const SettingsStore& store) {
    create_private_folder(store.folder());
    return store.file_path();
}

SettingsData load_settings_file(const SettingsStore& store) {
    const std::filesystem::path path = settings_file_path(store);
    remove_stale_temporary_files(path);
    // A file that is there but unusable is left as it is until a save, which
    // keeps it aside instead of destroying it.
    std::optional<SettingsData> record = read_record(read_file(path));

    const std::lock_guard lock(store.mutex_);
    store.unreadable_ai_key_.reset();
    if (!record) {
        return SettingsData{};
    }
    const AiKeyRead key = recover_ai_key(record->ai_api_key, store.secrets());
    if (!key.readable) {
        store.unreadable_ai_key_ = record->ai_api_key;
    }
    record->ai_api_key = key.plain;
    return *record;
}

namespace {

std::optional<std::string> write_record(const SettingsData& record, const SettingsStore& store,
                                        std::optional<std::string>& unreadable_ai_key) {
    const std::filesystem::path path = settings_file_path(store);
    SettingsData stored = record;
    if (record.ai_api_key.empty() && unreadable_ai_key) {
        stored.ai_api_key = *unreadable_ai_key; // not ours to destroy: the user has not replaced it
    } else {
        AiKeyProtect key = protect_ai_key(record.ai_api_key, store.secrets());
        if (!key.stored) {
            return key.error;
        }
        stored.ai_api_key = std::move(*key.stored);
    }
    // Looked at anew on every save: the user may have broken the file by hand
    // since the program started.
    const bool keep_aside = is_unusable(read_file(path));
    Replacement replaced =
        replace_file_content(path, settings_file_text(stored), 0600, keep_aside, store.files());
    if (replaced.kept_aside_as) {
        std::fprintf(stderr, "[Settings] 无法读取的设置文件已另存为 %s\n",
                     replaced.kept_aside_as->c_str());
    }
    if (replaced.error) {
        return replaced.error;
    }
    if (!record.ai_api_key.empty()) {
        unreadable_ai_key.reset();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> write_settings_file(const SettingsData& record,
                                               const SettingsStore& store) {
    const std::lock_guard lock(store.mutex_);
    return write_record(record, store, store.unreadable_ai_key_);
}

std::optional<std::string> save_state_settings(const AppState& state, const SettingsStore& store) {
    const std::lock_guard lock(store.mutex_);
    // Snapshot under the store's lock: the last file written holds the newest state.
    const SettingsData record = settings_from_state(state);
    return write_record(record, store, store.unreadable_ai_key_);
}

} // namespace capsulon
