#pragma once
// Naming files on any file system. A FAT or FUSE folder may keep no
// permissions, have no hard links or no rename that refuses to replace; saves
// go on there, as safely as the file system allows, and never replace a file.
#include "platform/file_system_calls.h"

#include <sys/types.h>

namespace capsulon {

// Sets the permission bits of a file just created. Where the file system keeps
// no permissions the call is refused, and the file stays as it was created:
// with at most the bits asked for, the umask having taken some. 0, or the errno.
int set_created_file_mode(FileSystemCalls& calls, int fd, mode_t mode);

// Gives the file `from` the name `to` in the same folder when no file has that
// name: 0, EEXIST when one has (it is left as it is), or another errno. The
// first the file system supports of: a hard link (the file then keeps its old
// name as well), a rename that refuses to replace, and a rename over an empty
// file just created exclusively under `to`, which claims the name first.
int give_free_name(FileSystemCalls& calls, int folder_fd, const char* from, const char* to);

} // namespace capsulon
