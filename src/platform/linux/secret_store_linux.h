#pragma once
#include "platform/file_system_calls.h"
#include "platform/secret_store.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace capsulon {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path default_data_home();

// <data_home>/capsulon/secret-key: the key file (mode 0600, folder 0700).
std::filesystem::path key_file_path(const std::filesystem::path& data_home);

// The key in that file, made there on first use; on a file system without
// permissions or hard links as well.
std::unique_ptr<SecretStore>
make_key_file_secret_store(std::filesystem::path data_home,
                           FileSystemCalls& calls = system_file_calls());

// The key in the Secret Service keyring only; fails when no keyring answers.
std::unique_ptr<SecretStore> make_keyring_secret_store();

// The program's store: the keyring, or the key file when no keyring answers.
std::unique_ptr<SecretStore> make_user_secret_store(std::filesystem::path data_home);

// Why the Secret Service cannot be used right now, or nothing when it answers.
std::optional<std::string> keyring_unreachable_reason();

} // namespace capsulon
