#pragma once
#include "platform/secret_store.h"
#include "settings/settings_data.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace capsulon {

struct AppState;

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config, else ".".
std::filesystem::path default_settings_base_folder();

// Where the settings live, and what the file layer remembers from the load for
// later saves. Made once at start and shared by every command that saves.
class SettingsStore {
  public:
    SettingsStore(std::filesystem::path base_folder, SecretStore& secrets);

    std::filesystem::path folder() const;    // <base>/capsulon
    std::filesystem::path file_path() const; // <base>/capsulon/settings.json
    // Where an unreadable file is kept aside (beside the file a link leads to).
    std::filesystem::path bad_file_path() const;
    SecretStore& secrets() const { return secrets_; }

  private:
    friend SettingsData load_settings_file(const SettingsStore& store);
    friend std::optional<std::string> write_settings_file(const SettingsData& record,
                                                          const SettingsStore& store);
    friend std::optional<std::string> save_state_settings(const AppState& state,
                                                          const SettingsStore& store);

    std::filesystem::path base_folder_;
    SecretStore& secrets_;
    // Serialises loads and saves, so the file always ends with the newest snapshot.
    mutable std::mutex mutex_;
    // The stored key text that could not be unprotected at load: written back
    // unchanged until the user sets a new key.
    mutable std::optional<std::string> unreadable_ai_key_;
    // The file on disk failed to load: it is moved aside before the first save.
    mutable bool keep_aside_pending_ = false;
};

// Creates <base>/capsulon (mode 0700) with any missing parent and returns the
// settings file's path; a failure to create is left for the write to report.
std::filesystem::path settings_file_path(const SettingsStore& store);

// The record in the file, or all defaults when it is missing or cannot be read.
// Never fails. Removes what killed saves left behind.
SettingsData load_settings_file(const SettingsStore& store);

// Replaces the file atomically with the record (key protected), mode 0600; a
// link in the file's place is kept and the file it leads to replaced. Returns
// the operating system's error text on failure.
std::optional<std::string> write_settings_file(const SettingsData& record,
                                               const SettingsStore& store);

// The save pattern's last steps: snapshot the state and write it. The caller has
// already stored its new values in the state and holds none of its locks.
std::optional<std::string> save_state_settings(const AppState& state, const SettingsStore& store);

} // namespace capsulon
