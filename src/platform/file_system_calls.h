#pragma once
// The file calls that not every file system supports: a FAT or FUSE folder may
// keep no permissions, have no hard links or no rename that refuses to replace.
// Saves go through this, so tests can play such a file system on real files.
#include <sys/types.h>

namespace capsulon {

// Each as the system call of the same name: 0, or -1 with errno set.
struct FileSystemCalls {
    virtual ~FileSystemCalls() = default;
    virtual int fchmod(int fd, mode_t mode) = 0;
    virtual int linkat(int from_folder, const char* from, int to_folder, const char* to) = 0;
    virtual int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                          unsigned int flags) = 0;
};

// The operating system's own calls.
FileSystemCalls& system_file_calls();

} // namespace capsulon
