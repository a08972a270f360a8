#include "app/private_files.h"

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace capsulon {

std::string error_text(int error) {
    return std::system_category().message(error);
}

UniqueFd::~UniqueFd() {
    if (fd >= 0) {
        ::close(fd);
    }
}

int UniqueFd::release_and_close() {
    const int result = ::close(fd);
    fd = -1;
    return result;
}

void create_private_folder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const std::filesystem::path& part : folder) {
        partial /= part;
        ::mkdir(partial.c_str(), 0700);
    }
    ::chmod(folder.c_str(), 0700);
}

} // namespace capsulon
