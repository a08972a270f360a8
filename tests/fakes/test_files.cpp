/*
 * Small file helpers for tests: whole-file reading and writing, permission bits and folder
 * listings.
 */
#include "fakes/test_files.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>

namespace capsulon {

// A file that can't be opened gives an empty string, just as an empty file does.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    // Creates missing parent folders first, since opening a file for writing doesn't. Existing
    // content is replaced.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw std::system_error(errno, std::system_category(), "stat " + path.string());
    }
    // The mask drops the file type, so a regular file's 0100600 comes back as 0600.
    return info.st_mode & 0777u;
}

} // namespace capsulon

namespace capsulon {

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The iterator's order is unspecified, so sorting makes the result comparable with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace capsulon
