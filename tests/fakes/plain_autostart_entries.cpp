/*
 * Stores an autostart entry as a plain file whose whole content is the program text, so what write
 * puts there read returns unchanged.
 */
#include "fakes/plain_autostart_entries.h"

#include "app/private_files.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace capsulon {

std::optional<AutoStartEntry> PlainAutoStartEntries::read(const std::filesystem::path& file) const {
    std::error_code error;
    // The overload with an error code doesn't throw, so a missing file, a folder or an unreadable
    // place all read as no entry.
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::nullopt;
    }
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return AutoStartEntry{{content.str()}, false};
}

std::optional<std::string> PlainAutoStartEntries::write(const std::filesystem::path& file,
                                                        const std::string& program) const {
    // O_TRUNC makes a new entry replace the old one completely. A folder at this path makes open
    // fail, and the caller gets the system's error text.
    const UniqueFd handle(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (handle.fd < 0) {
        return error_text(errno);
    }
    if (::write(handle.fd, program.data(), program.size()) !=
        static_cast<ssize_t>(program.size())) {
        return error_text(errno);
    }
    return std::nullopt;
}

} // namespace capsulon
