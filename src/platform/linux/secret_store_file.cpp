// The per-user key kept in a private file, for desktops without a keyring.
#include "platform/linux/secret_store_linux.h"

#include "app/free_name.h"
#include "app/private_files.h"

#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace capsulon {

namespace {

SecretKeyResult failure(std::string error) {
    return SecretKeyResult{std::nullopt, std::move(error)};
}

SecretKeyResult read_key(const std::filesystem::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.fd < 0) {
        return failure(error_text(errno));
    }
    SecretKey key{};
    std::size_t filled = 0;
    while (filled < key.size()) {
        const ssize_t got = ::read(file.fd, key.data() + filled, key.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failure(error_text(errno));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    char extra = 0;
    // A key of another size is not ours to replace: protected values may depend on it.
    if (filled != key.size() || ::read(file.fd, &extra, 1) != 0) {
        return failure("the key file is damaged: " + path.string());
    }
    return SecretKeyResult{key, {}};
}

// Writes a fresh key beside the final name and gives it that name only while it
// is free, so two programs starting at once agree on one key and none is ever
// half written.
SecretKeyResult create_key(const std::filesystem::path& path, FileSystemCalls& calls) {
    SecretKey key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        return failure("cannot make a random key");
    }
    std::string temp = path.string() + ".XXXXXX";
    UniqueFd file(::mkstemp(temp.data()));
    if (file.fd < 0) {
        return failure(error_text(errno));
    }
    struct Cleanup {
        const std::string& path;
        ~Cleanup() { ::unlink(path.c_str()); }
    } cleanup{temp};
    if (const int error = set_created_file_mode(calls, file.fd, 0600); error != 0) {
        return failure(error_text(error));
    }
    if (::write(file.fd, key.data(), key.size()) != static_cast<ssize_t>(key.size()) ||
        ::fsync(file.fd) != 0) {
        return failure(error_text(errno));
    }
    const UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) {
        return failure(error_text(errno));
    }
    const std::string temp_name = std::filesystem::path(temp).filename().string();
    const int error = give_free_name(calls, folder.fd, temp_name.c_str(), path.filename().c_str());
    if (error == EEXIST) {
        return read_key(path); // another program made it first
    }
    if (error != 0) {
        return failure(error_text(error));
    }
    return SecretKeyResult{key, {}};
}

class KeyFileSecretStore : public SecretStore {
  public:
    KeyFileSecretStore(std::filesystem::path data_home, FileSystemCalls& calls)
        : calls_(calls), folder_(key_file_path(data_home).parent_path()),
          path_(key_file_path(data_home)) {}

    SecretKeyResult get_or_create_key() override {
        std::lock_guard lock(mutex_);
        create_private_folder(folder_);
        struct stat info {};
        if (::lstat(path_.c_str(), &info) != 0 && errno == ENOENT) {
            return create_key(path_, calls_);
        }
        return read_key(path_);
    }

  private:
    std::mutex mutex_;
    FileSystemCalls& calls_;
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

} // namespace

std::filesystem::path default_data_home() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') {
        return data_home;
    }
    // The same home as the settings, so the key never lands in the working folder.
    if (const auto home = user_home_folder()) {
        return *home / ".local" / "share";
    }
    return std::filesystem::path(".");
}

std::filesystem::path key_file_path(const std::filesystem::path& data_home) {
    return data_home / "capsulon" / "secret-key";
}

std::unique_ptr<SecretStore> make_key_file_secret_store(std::filesystem::path data_home,
                                                        FileSystemCalls& calls) {
    return std::make_unique<KeyFileSecretStore>(std::move(data_home), calls);
}

} // namespace capsulon
