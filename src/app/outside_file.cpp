#include "app/outside_file.h"

#include "app/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace capsulon {

std::variant<std::string, OutsideFileError> read_outside_file(const std::string& path,
                                                              std::size_t max_bytes) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd < 0) {
        return OutsideFileError{error_text(errno)};
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        return OutsideFileError{error_text(errno)};
    }
    if (S_ISDIR(info.st_mode)) {
        return OutsideFileError{error_text(EISDIR)};
    }
    if (!S_ISREG(info.st_mode)) {
        return OutsideFileError{"not a regular file"};
    }
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > max_bytes) {
        return OutsideFileError{error_text(EFBIG)};
    }
    // A file that grows past the cap while it is read is refused too.
    std::string bytes;
    char buffer[4096];
    while (bytes.size() <= max_bytes) {
        const ssize_t count = ::read(file.fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return OutsideFileError{error_text(errno)};
        }
        if (count == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return OutsideFileError{error_text(EFBIG)};
}

} // namespace capsulon
