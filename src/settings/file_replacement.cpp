#include "settings/file_replacement.h"

#include "app/free_name.h"
#include "app/private_files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace capsulon {

namespace {

namespace fs = std::filesystem;

constexpr int max_link_depth = 40;
// ".settings.json.capsulon-tmp-" and 16 hexadecimal digits: a form no person
// gives a backup, so the clean-up never takes a file of the user's.
constexpr std::string_view temporary_marker = ".capsulon-tmp-";
constexpr std::string_view name_characters = "0123456789abcdef";
constexpr std::size_t random_part_length = 16;
// Past this many kept-aside files something else is wrong; the save fails
// rather than search on.
constexpr unsigned int max_aside_names = 10000;

bool is_name_character(char c) {
    return name_characters.find(c) != std::string_view::npos;
}

std::string random_part() {
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, name_characters.size() - 1);
    std::string part;
    for (std::size_t i = 0; i < random_part_length; ++i) {
        part.push_back(name_characters[pick(source)]);
    }
    return part;
}

std::string temporary_prefix(std::string_view file_name) {
    return "." + std::string(file_name) + std::string(temporary_marker);
}

// Our leftovers in the folder: regular files of ours with a temporary name.
void remove_leftovers(int folder_fd, const std::string& file_name) {
    const int listing_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) {
        return;
    }
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        ::close(listing_fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_temporary_file_name(entry->d_name, file_name)) {
            continue;
        }
        struct stat info {};
        if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
            ::unlinkat(folder_fd, entry->d_name, 0);
        }
    }
    ::closedir(listing);
}

// The folder, open for the lock, the listing and the final rename.
struct Folder {
    UniqueFd handle;
    explicit Folder(const fs::path& path)
        : handle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    // Clears leftovers when no save holds the folder, then holds it shared
    // for a save of our own.
    void clear_leftovers(const std::string& file_name, bool then_hold) const {
        if (::flock(handle.fd, LOCK_EX | LOCK_NB) == 0) {
            remove_leftovers(handle.fd, file_name);
        }
        if (then_hold) {
            while (::flock(handle.fd, LOCK_SH) != 0 && errno == EINTR) {
            }
        } else {
            ::flock(handle.fd, LOCK_UN);
        }
    }
};

// Removes the temporary file unless it has been renamed into place.
struct TemporaryFile {
    int folder_fd;
    std::string name;
    bool placed = false;
    explicit TemporaryFile(int folder) : folder_fd(folder) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!placed && !name.empty()) {
            ::unlinkat(folder_fd, name.c_str(), 0);
        }
    }
};

// Creates a new file of a fresh temporary name; never opens an existing file
// or follows a link planted under such a name.
int create_temporary(int folder_fd, const std::string& file_name, unsigned int mode,
                     std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporary_prefix(file_name) + random_part();
        const int fd = ::openat(folder_fd, candidate.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            name = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

Replacement failed(std::string error) {
    return Replacement{std::move(error), std::nullopt};
}

// Gives the file a second name that was free, without ever replacing a file
// that has it. Where it is a hard link, the file keeps its own name until the
// new content is renamed over it.
std::variant<std::string, int> keep_aside(FileSystemCalls& calls, int folder_fd,
                                          const std::string& file_name) {
    for (unsigned int index = 0; index < max_aside_names; ++index) {
        const std::string candidate = aside_name(file_name, index);
        const int error = give_free_name(calls, folder_fd, file_name.c_str(), candidate.c_str());
        if (error == 0) {
            return candidate;
        }
        if (error != EEXIST) {
            return error;
        }
    }
    return EEXIST;
}

} // namespace

std::string aside_name(std::string_view file_name, unsigned int index) {
    std::string name = std::string(file_name) + ".bad";
    if (index > 0) {
        name += "." + std::to_string(index);
    }
    return name;
}

std::string not_replaced_text(const fs::path& target) {
    return target.string() + " is not a regular file; it was left as it is";
}

fs::path link_target(const fs::path& path) {
    fs::path current = path;
    for (int depth = 0; depth < max_link_depth; ++depth) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error)) || error) {
            return current;
        }
        const fs::path next = fs::read_symlink(current, error);
        if (error) {
            return current;
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

bool is_temporary_file_name(std::string_view name, std::string_view file_name) {
    const std::string prefix = temporary_prefix(file_name);
    if (name.size() != prefix.size() + random_part_length || !name.starts_with(prefix)) {
        return false;
    }
    for (const char c : name.substr(prefix.size())) {
        if (!is_name_character(c)) {
            return false;
        }
    }
    return true;
}

Replacement replace_file_content(const fs::path& path, std::string_view text, unsigned int mode,
                                 bool keep_aside_old, FileSystemCalls& calls) {
    const fs::path target = link_target(path);
    const std::string file_name = target.filename().string();
    const Folder folder(target.parent_path().empty() ? fs::path(".") : target.parent_path());
    if (folder.handle.fd < 0) {
        return failed(error_text(errno));
    }
    // Only a regular file is replaced: a device, a pipe or a folder in its place
    // (a link to /dev/null, say) is the user's, and stays as it is.
    struct stat existing {};
    if (::fstatat(folder.handle.fd, file_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            return failed(not_replaced_text(target));
        }
    } else if (errno != ENOENT) {
        return failed(error_text(errno));
    }
    folder.clear_leftovers(file_name, true);

    TemporaryFile temporary(folder.handle.fd);
    UniqueFd file(create_temporary(folder.handle.fd, file_name, mode, temporary.name));
    if (file.fd < 0) {
        return failed(error_text(errno));
    }
    if (const int error = set_created_file_mode(calls, file.fd, mode); error != 0) {
        return failed(error_text(error));
    }
    if (auto error = write_all(file.fd, text)) {
        return failed(std::move(*error));
    }
    if (::fsync(file.fd) != 0 || file.release_and_close() != 0) {
        return failed(error_text(errno));
    }
    Replacement done;
    if (keep_aside_old) {
        auto aside = keep_aside(calls, folder.handle.fd, file_name);
        if (auto* name = std::get_if<std::string>(&aside)) {
            done.kept_aside_as = target.parent_path() / *name;
        } else if (std::get<int>(aside) != ENOENT) {
            return failed(error_text(std::get<int>(aside)));
        }
    }
    if (::renameat(folder.handle.fd, temporary.name.c_str(), folder.handle.fd, file_name.c_str()) !=
        0) {
        done.error = error_text(errno);
        return done;
    }
    temporary.placed = true;
    ::fsync(folder.handle.fd);
    return done;
}

void remove_stale_temporary_files(const fs::path& path) {
    const fs::path target = link_target(path);
    const Folder folder(target.parent_path().empty() ? fs::path(".") : target.parent_path());
    if (folder.handle.fd >= 0) {
        folder.clear_leftovers(target.filename().string(), false);
    }
}

} // namespace capsulon
