/*
 * Forwards each call unchanged to the system function of the same name, through one shared object
 * without state.
 */
#include "platform/file_system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace capsulon {
namespace {
struct SystemFileCalls final : FileSystemCalls {
    // The leading :: selects the global function; without it the method would call itself.
    int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
    int linkat(int from_folder, const char* from, int to_folder, const char* to) override {
        // Flags of 0 link a symbolic link itself, not its target.
        return ::linkat(from_folder, from, to_folder, to, 0);
    }
    int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                  unsigned int flags) override {
        return ::renameat2(from_folder, from, to_folder, to, flags);
    }
};
} // namespace

FileSystemCalls& system_file_calls() {
    static SystemFileCalls calls;
    return calls;
}

} // namespace capsulon
