/*
 * Finds the user's home folder and wraps the POSIX calls for writing, closing and creating
 * folders, so that callers get error text or an owned descriptor instead of bare results.
 */
#include "app/private_files.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace capsulon {

std::optional<std::filesystem::path> user_home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::filesystem::path(home);
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an account entry gives a zero result with found left null, hence both tests.
    // The strings of the entry lie in the buffer, so the path is copied out before returning.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

std::string error_text(int error) {
    return std::system_category().message(error);
}

std::optional<std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return error_text(errno);
        }
        // A write may take fewer bytes than offered; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

UniqueFd::~UniqueFd() {
    if (fd >= 0) {
        ::close(fd);
    }
}

int UniqueFd::release_and_close() {
    const int result = ::close(fd);
    // Keeps the destructor from closing the number again, which another open may have been given
    // by then.
    fd = -1;
    return result;
}

void create_private_folder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const std::filesystem::path& part : folder) {
        partial /= part;
        ::mkdir(partial.c_str(), 0700);
    }
}

} // namespace capsulon
