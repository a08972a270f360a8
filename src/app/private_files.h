#pragma once
// Small POSIX helpers for files that only their owner may read: the settings
// file and the key file share them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace capsulon {

// $HOME when it is absolute, else the home folder of the user's account.
std::optional<std::filesystem::path> user_home_folder();

// The operating system's text for an errno value.
std::string error_text(int error);

// Writes all of `bytes` to the descriptor; the error text, or nothing.
std::optional<std::string> write_all(int fd, std::string_view bytes);

// Owns a file descriptor and closes it at the end of its scope.
struct UniqueFd {
    int fd = -1;
    explicit UniqueFd(int descriptor) : fd(descriptor) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    // Closes now, so that a failing close is seen as the write error it may be.
    int release_and_close();
};

// Creates each missing component of the folder private to the user (mode
// 0700). A folder that exists keeps its mode: a folder the user made read-only
// stays so. A failure is left for the file operation that follows to report.
void create_private_folder(const std::filesystem::path& folder);

} // namespace capsulon
