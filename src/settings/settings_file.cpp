#include "settings/settings_file.h"

#include "app/app_state.h"
#include "app/private_files.h"
#include "app/utf8.h"
#include "settings/ai_key_protection.h"
#include "settings/settings_json.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace capsulon {

namespace {

constexpr const char* folder_name = "capsulon";
constexpr const char* file_name = "settings.json";

// Removes the temporary file unless it has been renamed into place.
struct TempFileGuard {
    std::filesystem::path path;
    bool keep = false;
    ~TempFileGuard() {
        if (!keep) {
            ::unlink(path.c_str());
        }
    }
};

std::optional<std::string> write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return error_text(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

void sync_folder(const std::filesystem::path& folder) {
    UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.fd >= 0) {
        ::fsync(handle.fd);
    }
}

// Writes the text beside the file, then renames it over the file, so a reader or
// a crash sees either the whole old file or the whole new one.
std::optional<std::string> replace_file(const std::filesystem::path& path, std::string_view text,
                                        const std::optional<std::filesystem::path>& keep_aside) {
    std::string pattern = path.string() + ".XXXXXX";
    UniqueFd file(::mkstemp(pattern.data()));
    if (file.fd < 0) {
        return error_text(errno);
    }
    TempFileGuard temp{pattern};
    if (::fchmod(file.fd, 0600) != 0) {
        return error_text(errno);
    }
    if (auto error = write_all(file.fd, text)) {
        return error;
    }
    if (::fsync(file.fd) != 0 || file.release_and_close() != 0) {
        return error_text(errno);
    }
    if (keep_aside && ::rename(path.c_str(), keep_aside->c_str()) != 0 && errno != ENOENT) {
        return error_text(errno);
    }
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        return error_text(errno);
    }
    temp.keep = true;
    sync_folder(path.parent_path());
    return std::nullopt;
}

struct FileRead {
    std::optional<std::string> text;
    bool exists = false;
};

FileRead read_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        const int error = errno;
        return FileRead{std::nullopt, error != ENOENT && error != ENOTDIR};
    }
    std::ostringstream content;
    content << stream.rdbuf();
    if (stream.bad()) {
        return FileRead{std::nullopt, true};
    }
    return FileRead{std::move(content).str(), true};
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

SettingsStore::SettingsStore(std::filesystem::path base_folder, SecretStore& secrets)
    : base_folder_(std::move(base_folder)), secrets_(secrets) {}

std::filesystem::path SettingsStore::folder() const {
    return base_folder_ / folder_name;
}

std::filesystem::path SettingsStore::file_path() const {
    return folder() / file_name;
}

std::filesystem::path SettingsStore::bad_file_path() const {
    return folder() / (std::string(file_name) + ".bad");
}

std::filesystem::path settings_file_path(const SettingsStore& store) {
    create_private_folder(store.folder());
    return store.file_path();
}

SettingsData load_settings_file(const SettingsStore& store) {
    const std::filesystem::path path = settings_file_path(store);
    const FileRead file = read_file(path);

    std::optional<SettingsData> record;
    if (file.text && is_valid_utf8(*file.text)) {
        record = read_settings_data(*file.text).data;
    }

    std::lock_guard lock(store.mutex_);
    store.unreadable_ai_key_.reset();
    // A file that is there but unusable is left as it is until the first save,
    // which moves it aside instead of destroying it.
    store.keep_aside_pending_ = file.exists && !record;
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
                                        std::optional<std::string>& unreadable_ai_key,
                                        bool& keep_aside_pending) {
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
    std::optional<std::filesystem::path> keep_aside;
    if (keep_aside_pending) {
        keep_aside = store.bad_file_path();
    }
    if (auto error = replace_file(path, settings_file_text(stored), keep_aside)) {
        return error;
    }
    keep_aside_pending = false;
    if (!record.ai_api_key.empty()) {
        unreadable_ai_key.reset();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> write_settings_file(const SettingsData& record,
                                               const SettingsStore& store) {
    std::lock_guard lock(store.mutex_);
    return write_record(record, store, store.unreadable_ai_key_, store.keep_aside_pending_);
}

std::optional<std::string> save_state_settings(const AppState& state, const SettingsStore& store) {
    std::lock_guard lock(store.mutex_);
    // Snapshot under the store's lock: the last file written holds the newest state.
    const SettingsData record = settings_from_state(state);
    return write_record(record, store, store.unreadable_ai_key_, store.keep_aside_pending_);
}

} // namespace capsulon
