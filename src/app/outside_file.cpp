/*
 * Reads, overwrites and creates files through descriptors, so that a decision about the file type
 * holds for the very object that is then read or written. Reading examines the path, opens it,
 * compares the two results and only then takes a bounded number of bytes. Overwriting opens first,
 * checks the type on the descriptor and empties the file after that. Failures come back as text,
 * mostly made from errno, and in both functions a UniqueFd closes the descriptor on early returns.
 */
#include "app/outside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace capsulon {
namespace {

constexpr std::string_view not_regular = "not a regular file";

// An inode number is unique only within one file system, so the device has to match as well.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

std::variant<OutsideFile, OutsideFileError>
read_outside_file(const std::filesystem::path& path, std::size_t max_bytes, LinkUse links) {
    const auto failed = [](std::string text) { return OutsideFileError{std::move(text)}; };
    struct stat before {};
    const int examined =
        links == LinkUse::follow ? ::stat(path.c_str(), &before) : ::lstat(path.c_str(), &before);
    if (examined != 0) {
        return failed(error_text(errno));
    }
    // Only lstat can report a link, so this branch belongs to refuse; under follow, stat has
    // already resolved it.
    if (links == LinkUse::refuse && S_ISLNK(before.st_mode)) {
        return failed(error_text(ELOOP));
    }
    if (S_ISDIR(before.st_mode)) {
        return failed(error_text(EISDIR));
    }
    if (!S_ISREG(before.st_mode)) {
        return failed(std::string(not_regular));
    }
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == LinkUse::refuse) {
        flags |= O_NOFOLLOW;
    }
    const UniqueFd file(::open(path.c_str(), flags));
    if (file.fd < 0) {
        return failed(error_text(errno));
    }
    struct stat opened {};
    if (::fstat(file.fd, &opened) != 0) {
        return failed(error_text(errno));
    }
    // A different regular file put at the path between the two calls is refused too, with the same
    // text as a pipe or device.
    if (!S_ISREG(opened.st_mode) || !same_file(before, opened)) {
        return failed(std::string(not_regular));
    }
    if (opened.st_size < 0 || static_cast<std::size_t>(opened.st_size) > max_bytes) {
        return failed(error_text(EFBIG));
    }
    // Read to the end, not to the size seen: the file may grow meanwhile.
    OutsideFile read{{}, opened.st_mode & 07777};
    read.content.reserve(static_cast<std::size_t>(opened.st_size));
    std::array<char, 64 * 1024> chunk{};
    for (;;) {
        const ssize_t got = ::read(file.fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed(error_text(errno));
        }
        if (got == 0) {
            return read;
        }
        // The content never exceeds the cap, so the subtraction cannot wrap. With a cap of 100 and
        // 90 bytes held, 10 more are kept and 11 are refused.
        if (static_cast<std::size_t>(got) > max_bytes - read.content.size()) {
            return failed(error_text(EFBIG));
        }
        read.content.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

std::optional<std::string> overwrite_regular_file(const std::filesystem::path& path,
                                                  std::string_view bytes) {
    // Not truncated on open: only once it is known to be a regular file.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (file.fd < 0) {
        return error_text(errno);
    }
    struct stat opened {};
    if (::fstat(file.fd, &opened) != 0) {
        return error_text(errno);
    }
    if (!S_ISREG(opened.st_mode)) {
        return std::string(not_regular);
    }
    // From here on the old content is gone: a write that fails later leaves the file empty or
    // partly written.
    if (::ftruncate(file.fd, 0) != 0) {
        return error_text(errno);
    }
    if (auto failed = write_all(file.fd, bytes)) {
        return failed;
    }
    if (file.release_and_close() != 0) {
        return error_text(errno);
    }
    return std::nullopt;
}

UniqueFd create_exclusive_file(const std::filesystem::path& path, mode_t mode, std::string& error) {
    int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        error = error_text(errno);
    } else if (::fchmod(fd, mode) != 0) { // the umask may have taken bits
        // Taken before close, which may change errno.
        error = error_text(errno);
        ::close(fd);
        fd = -1;
    }
    return UniqueFd(fd);
}

} // namespace capsulon
