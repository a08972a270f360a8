#pragma once
// Real files on a file system that lacks what a FAT or FUSE folder may lack:
// each call given an error here fails with it, as such a file system's does;
// every other call goes to the operating system.
#include "platform/file_system_calls.h"

namespace capsulon {

struct LimitedFileSystem final : FileSystemCalls {
    int permissions_error = 0;     // fchmod
    int hard_link_error = 0;       // linkat
    int refusing_rename_error = 0; // renameat2 with RENAME_NOREPLACE; a plain rename works
    int refused = 0;               // how many calls failed so

    int fchmod(int fd, mode_t mode) override;
    int linkat(int from_folder, const char* from, int to_folder, const char* to) override;
    int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                  unsigned int flags) override;

  private:
    int refuse(int error);
};

} // namespace capsulon
