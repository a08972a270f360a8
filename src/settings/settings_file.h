#pragma once
#include "platform/file_system_calls.h"
#include "platform/secret_store.h"
#include "settings/settings_data.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace capsulon {

struct AppState;

// A settings file is a few kilobytes; anything past this is not one.
inline constexpr std::size_t max_settings_file_bytes = 4 * 1024 * 1024;

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config, else ".".
std::filesystem::path default_settings_base_folder();

// Where the settings live, and what the file layer remembers from the load for
// later saves. Made once at start and shared by every command that saves.
class SettingsStore {
  public:
    SettingsStore(std::filesystem::path base_folder, SecretStore& secrets,
                  FileSystemCalls& files = system_file_calls());

    std::filesystem::path folder() const;    // <base>/capsulon
    std::filesystem::path file_path() const; // <base>/capsulon/settings.json
    // Where an unreadable file is kept aside (beside the file a link leads to)
    // when that name is free; else the first free of NAME.bad.1, NAME.bad.2, ….
    std::filesystem::path bad_file_path() const;
    SecretStore& secrets() const { return secrets_; }
    FileSystemCalls& files() const { return files_; }

    // For the end of the process: waits up to `bound` for a save in flight to
    // finish; while the lock it returns is held, no load or save starts. The
    // lock owns nothing when the save did not finish in time.
    [[nodiscard]] std::unique_lock<std::mutex>
    close_for_exit(std::chrono::milliseconds bound) const;

  private:
    friend SettingsData load_settings_file(const SettingsStore& store);
    friend std::optional<std::string> write_settings_file(const SettingsData& record,
                                                          const SettingsStore& store);
    friend std::optional<std::string> save_state_settings(const AppState& state,
                                                          const SettingsStore& store);

    std::filesystem::path base_folder_;
    SecretStore& secrets_;
    FileSystemCalls& files_;
    // Serialises loads and saves, so the file always ends with the newest snapshot.
    mutable std::mutex mutex_;
    // The stored key text that could not be unprotected at load: written back
    // unchanged until the user sets a new key.
    mutable std::optional<std::string> unreadable_ai_key_;
};

// Creates <base>/capsulon (mode 0700) with any missing parent, leaving the mode
// of folders that exist alone, and returns the settings file's path; a failure
// to create is left for the write to report.
std::filesystem::path settings_file_path(const SettingsStore& store);

// The record in the file, or all defaults when it is missing or cannot be read
// (not a regular file, larger than max_settings_file_bytes, nested too deeply).
// Never fails. Removes what killed saves left behind.
SettingsData load_settings_file(const SettingsStore& store);

// Replaces the file atomically with the record (key protected), mode 0600; a
// link in the file's place is kept and the file it leads to replaced. Anything
// but a regular file there is left alone and the save refused. A file there
// that would not load (broken at start, or by hand since) is kept aside first.
// Returns the error text on failure.
std::optional<std::string> write_settings_file(const SettingsData& record,
                                               const SettingsStore& store);

// The save pattern's last steps: snapshot the state and write it. The caller has
// already stored its new values in the state and holds none of its locks.
std::optional<std::string> save_state_settings(const AppState& state, const SettingsStore& store);

} // namespace capsulon
