/*
 * Wraps the system's file calls so that chosen ones fail. Each override either fails with the
 * error set for it, where 0 means no limit, or passes its arguments on unchanged.
 */
#include "fakes/limited_file_system.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace capsulon {

// Fails the way a system call does, with -1 and errno set, so the caller takes its usual error
// path and the disk is not touched.
int LimitedFileSystem::refuse(int error) {
    ++refused;
    errno = error;
    return -1;
}

int LimitedFileSystem::fchmod(int fd, mode_t mode) {
    return permissions_error != 0 ? refuse(permissions_error)
                                  : system_file_calls().fchmod(fd, mode);
}

int LimitedFileSystem::linkat(int from_folder, const char* from, int to_folder, const char* to) {
    return hard_link_error != 0 ? refuse(hard_link_error)
                                : system_file_calls().linkat(from_folder, from, to_folder, to);
}

int LimitedFileSystem::renameat2(int from_folder, const char* from, int to_folder, const char* to,
                                 unsigned int flags) {
    // The flag decides: with an error set, a rename with flags 0 still goes through.
    if ((flags & RENAME_NOREPLACE) != 0 && refusing_rename_error != 0) {
        return refuse(refusing_rename_error);
    }
    return system_file_calls().renameat2(from_folder, from, to_folder, to, flags);
}

} // namespace capsulon
