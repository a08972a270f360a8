#include "links/launch_handler_app.h"

#include "app/text_format.h"
#include "links/desktop_entry.h"

#include "app/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <variant>

namespace capsulon {
namespace {

namespace fs = std::filesystem;

struct LaunchError {
    std::string text;
};

bool has_desktop_extension(const fs::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension == ".desktop";
}

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The file's bytes, or the errno of the failing open or read (a folder named
// like an entry fails here, with EISDIR).
std::variant<std::string, int> read_whole_file(const fs::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        return errno;
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file.fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return errno;
        }
        if (count == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

// The program a desktop entry starts, or why it gives none.
std::variant<std::string, LaunchError> desktop_entry_program(const fs::path& entry) {
    auto text = read_whole_file(entry);
    if (const int* error = std::get_if<int>(&text)) {
        return LaunchError{fill("解析快捷方式失败: {}", {error_text(*error)})};
    }
    const DesktopExec exec = read_desktop_exec(std::get<std::string>(text));
    if (!exec.found) {
        return LaunchError{"无法解析快捷方式"};
    }
    if (exec.arguments.empty() || exec.arguments.front().empty()) {
        return LaunchError{"快捷方式目标路径为空"};
    }
    const std::string& program = exec.arguments.front();
    // A program that has gone missing is left to the start, which says so; one
    // found on the search path or that is no executable file is refused here.
    std::error_code ignored;
    if (program.front() != '/' || (fs::exists(program, ignored) && !is_executable_file(program))) {
        return LaunchError{"快捷方式目标必须是可执行文件"};
    }
    return program;
}

} // namespace

std::optional<std::string> launch_handler_app(ProcessLauncher& launcher,
                                              const std::string& app_path,
                                              const std::string& address) {
    if (app_path.empty() || app_path.front() != '/') {
        return "应用路径必须是绝对路径";
    }
    std::error_code error;
    const fs::path canonical = fs::canonical(app_path, error);
    if (error) {
        return fill("路径规范化失败: {}", {error.message()});
    }
    struct stat info {};
    if (::stat(canonical.c_str(), &info) != 0) {
        return fill("应用不存在: {}", {canonical.string()});
    }

    std::string program;
    if (has_desktop_extension(canonical)) {
        auto resolved = desktop_entry_program(canonical);
        if (auto* failure = std::get_if<LaunchError>(&resolved)) {
            return failure->text;
        }
        program = std::get<std::string>(std::move(resolved));
    } else if (is_executable_file(canonical.string())) {
        program = canonical.string();
    } else {
        return "仅支持可执行文件或 .desktop 快捷方式";
    }

    std::vector<std::string> argv{program};
    if (!address.empty()) {
        argv.push_back(address);
    }
    if (auto start_error = launcher.start_detached(argv)) {
        return fill("启动应用失败: {}", {*start_error});
    }
    return std::nullopt;
}

} // namespace capsulon
