#include "app/free_name.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace capsulon {
namespace {

bool keeps_no_permissions(int error) {
    return error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
}

bool has_no_hard_links(int error) {
    // EMLINK: this file has as many links as it may; a rename still works.
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

bool has_no_refusing_rename(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Whether `name` is still the empty file we created, and nobody has put
// another file in its place since.
bool still_claimed(int folder_fd, const char* name, const struct stat& claimed) {
    struct stat now {};
    return ::fstatat(folder_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
           now.st_dev == claimed.st_dev && now.st_ino == claimed.st_ino && now.st_size == 0;
}

int rename_over_claimed_name(FileSystemCalls& calls, int folder_fd, const char* from,
                             const char* to) {
    const int fd =
        ::openat(folder_fd, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    struct stat claimed {};
    const bool known = ::fstat(fd, &claimed) == 0;
    const int error = errno;
    ::close(fd);
    if (!known) {
        ::unlinkat(folder_fd, to, 0); // just made by us, and nothing could be learnt of it
        return error;
    }
    if (!still_claimed(folder_fd, to, claimed)) {
        return EEXIST;
    }
    if (calls.renameat2(folder_fd, from, folder_fd, to, 0) != 0) {
        const int failure = errno;
        if (still_claimed(folder_fd, to, claimed)) {
            ::unlinkat(folder_fd, to, 0);
        }
        return failure;
    }
    return 0;
}

} // namespace

int set_created_file_mode(FileSystemCalls& calls, int fd, mode_t mode) {
    if (calls.fchmod(fd, mode) == 0 || keeps_no_permissions(errno)) {
        return 0;
    }
    return errno;
}

int give_free_name(FileSystemCalls& calls, int folder_fd, const char* from, const char* to) {
    if (calls.linkat(folder_fd, from, folder_fd, to) == 0) {
        return 0;
    }
    if (!has_no_hard_links(errno)) {
        return errno;
    }
    if (calls.renameat2(folder_fd, from, folder_fd, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (!has_no_refusing_rename(errno)) {
        return errno;
    }
    return rename_over_claimed_name(calls, folder_fd, from, to);
}

} // namespace capsulon
