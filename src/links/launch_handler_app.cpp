/*
 * Checks a handler's program path and starts it with the link's address. The path is first made
 * canonical, and the checks that follow work on that result. A ".desktop" file is read and handed
 * to the launcher as text, while anything else must be an executable file and is started directly.
 * Failures come back as text for the user, with nullopt meaning success.
 */
#include "links/launch_handler_app.h"

#include "app/outside_file.h"
#include "app/text_format.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

namespace capsulon {
namespace {

namespace fs = std::filesystem;

// Desktop entries are a few kilobytes; anything far larger is not one.
constexpr std::size_t max_desktop_entry_bytes = 1024 * 1024;

// Ignores case, so "App.DESKTOP" counts as well.
bool has_desktop_extension(const fs::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension == ".desktop";
}

bool is_executable_file(const std::string& path) {
    struct stat info {};
    // The regular-file test is needed because directories usually carry the execute bit too and
    // would pass access() alone.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string desktop_entry_error(const DesktopEntryFailure& failure) {
    switch (failure.fault) {
    case DesktopEntryFault::unreadable:
        return "无法解析快捷方式";
    case DesktopEntryFault::no_program:
        return "快捷方式目标路径为空";
    case DesktopEntryFault::not_executable:
        return "快捷方式目标必须是可执行文件";
    case DesktopEntryFault::not_installed:
        return fill("快捷方式指向的程序未安装: {}", {failure.detail});
    case DesktopEntryFault::start_failed:
        // Leaves the switch for the general message below, which carries the launcher's detail.
        break;
    }
    return fill("启动应用失败: {}", {failure.detail});
}

std::optional<std::string> launch_desktop_entry(ProcessLauncher& launcher, const fs::path& entry,
                                                const std::string& address) {
    // The size limit keeps a wrongly chosen huge file from being loaded whole.
    auto text = read_outside_file(entry.string(), max_desktop_entry_bytes);
    if (const auto* error = std::get_if<OutsideFileError>(&text)) {
        return fill("解析快捷方式失败: {}", {error->text});
    }
    if (auto failure = launcher.start_desktop_entry(std::get<OutsideFile>(text).content, address)) {
        return desktop_entry_error(*failure);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> launch_handler_app(ProcessLauncher& launcher,
                                              const std::string& app_path,
                                              const std::string& address) {
    if (app_path.empty() || app_path.front() != '/') {
        return "应用路径必须是绝对路径";
    }
    std::error_code error;
    // Resolves symbolic links and "..", so the file type is judged by the link's target, not its
    // name. The path must exist for this: a missing program is normally reported here, not by the
    // stat below. The error_code form reports failure without throwing.
    const fs::path canonical = fs::canonical(app_path, error);
    if (error) {
        return fill("路径规范化失败: {}", {error.message()});
    }
    struct stat info {};
    if (::stat(canonical.c_str(), &info) != 0) {
        return fill("应用不存在: {}", {canonical.string()});
    }

    // Comes before the executable check, since a desktop entry needs no execute permission to be
    // accepted here.
    if (has_desktop_extension(canonical)) {
        return launch_desktop_entry(launcher, canonical, address);
    }
    if (!is_executable_file(canonical.string())) {
        return "仅支持可执行文件或 .desktop 快捷方式";
    }
    // The address is an element of its own, not text joined to the path, so spaces in either do
    // not merge or split them.
    std::vector<std::string> argv{canonical.string()};
    if (!address.empty()) {
        argv.push_back(address);
    }
    if (auto start_error = launcher.start_detached(argv)) {
        return fill("启动应用失败: {}", {*start_error});
    }
    return std::nullopt;
}

} // namespace capsulon
