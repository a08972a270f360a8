#include "settings/auto_start.h"

#include "app/app_icon.h"
#include "app/private_files.h"
#include "links/desktop_entry.h"

#include "app/json.h"
#include "settings/settings_file.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace capsulon {

namespace {

constexpr const char* entry_file_name = "capsulon.desktop";
constexpr const char* open_failed = "打开注册表失败: ";
constexpr const char* path_failed = "获取程序路径失败: ";
constexpr const char* write_failed = "写入注册表失败: ";

// Desktop entries are UTF-8: bytes that are not become U+FFFD.
std::string repaired_utf8(const std::string& bytes) {
    return Json::parse(to_json_text(Json(bytes))).get<std::string>();
}

struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int close_now() {
        const int result = ::close(fd);
        fd = -1;
        return result;
    }
};

// Written beside the entry and renamed over it, so a session that starts
// meanwhile reads either the old entry or the whole new one.
std::optional<std::string> replace_file(const std::filesystem::path& path, std::string_view text) {
    std::string temp = path.string() + ".XXXXXX";
    FileDescriptor file(::mkstemp(temp.data()));
    if (file.fd < 0) {
        return error_text(errno);
    }
    bool renamed = false;
    const auto remove_temp = [&] {
        if (!renamed) {
            ::unlink(temp.c_str());
        }
    };
    auto fail = [&](int error) -> std::optional<std::string> {
        remove_temp();
        return error_text(error);
    };
    if (::fchmod(file.fd, 0644) != 0) {
        return fail(errno);
    }
    while (!text.empty()) {
        const ssize_t written = ::write(file.fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(file.fd) != 0 || file.close_now() != 0) {
        return fail(errno);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return fail(errno);
    }
    renamed = true;
    return std::nullopt;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << stream.rdbuf();
    if (stream.bad()) {
        return std::nullopt;
    }
    return std::move(content).str();
}

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The entry's program is ours when it names this executable, directly or
// through a link.
bool same_program(const std::string& exec_program, const std::filesystem::path& executable) {
    if (exec_program == repaired_utf8(executable.string())) {
        return true;
    }
    const std::filesystem::path candidate(exec_program);
    if (!candidate.is_absolute()) {
        return false;
    }
    std::error_code error;
    return std::filesystem::equivalent(candidate, executable, error) && !error;
}

} // namespace

std::filesystem::path AutoStartPlace::entry_path() const {
    return folder / entry_file_name;
}

ExecutablePathResult current_executable_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return error.message();
    }
    return path;
}

AutoStartPlace default_auto_start_place() {
    const std::filesystem::path base = default_settings_base_folder();
    AutoStartPlace place;
    if (base.is_absolute()) {
        place.folder = base / "autostart";
    }
    place.executable_path = current_executable_path;
    return place;
}

std::string quote_exec_argument(std::string_view argument) {
    std::string out = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out.push_back('\\');
        } else if (c == '%') {
            out.push_back('%'); // a literal percent sign is "%%" in Exec
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::optional<std::vector<std::string>> split_exec_value(std::string_view exec) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ' || exec[i] == '\t') {
            ++i;
            continue;
        }
        std::string argument;
        bool quoted = false;
        if (exec[i] == '"') {
            quoted = true;
            ++i;
        }
        bool closed = !quoted;
        while (i < exec.size()) {
            const char c = exec[i];
            if (quoted && c == '"') {
                closed = true;
                ++i;
                break;
            }
            if (!quoted && (c == ' ' || c == '\t')) {
                break;
            }
            if (quoted && c == '\\' && i + 1 < exec.size()) {
                argument.push_back(exec[i + 1]);
                i += 2;
                continue;
            }
            if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
                argument.push_back('%');
                i += 2;
                continue;
            }
            argument.push_back(c);
            ++i;
        }
        if (!closed) {
            return std::nullopt;
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::string escape_entry_value(std::string_view value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string unescape_entry_value(std::string_view value) {
    return unescape_desktop_string(value);
}

std::string auto_start_entry_text(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Capsulon\n"
           "Icon=" +
           std::string(app_icon_name) +
           "\n"
           "Exec=" +
           escape_entry_value(quote_exec_argument(program)) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

AutoStartEntryKeys read_auto_start_entry(std::string_view text) {
    AutoStartEntryKeys keys;
    bool in_main_group = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trim_spaces(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!in_main_group || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trim_spaces(line.substr(0, equals));
        const std::string_view value = trim_spaces(line.substr(equals + 1));
        if (key == "Exec") {
            keys.exec = unescape_entry_value(value);
        } else if (key == "Hidden") {
            keys.hidden = value == "true";
        }
    }
    return keys;
}

bool auto_start_enabled(const AutoStartPlace& place) {
    if (place.folder.empty()) {
        return false;
    }
    const std::optional<std::string> text = read_text(place.entry_path());
    if (!text) {
        return false;
    }
    const AutoStartEntryKeys keys = read_auto_start_entry(*text);
    if (keys.hidden || !keys.exec) {
        return false;
    }
    const auto arguments = split_exec_value(*keys.exec);
    if (!arguments || arguments->empty()) {
        return false;
    }
    const ExecutablePathResult executable = place.executable_path();
    const auto* path = std::get_if<std::filesystem::path>(&executable);
    return path != nullptr && same_program(arguments->front(), *path);
}

std::optional<std::string> apply_auto_start(const AutoStartPlace& place, bool enabled) {
    if (place.folder.empty()) {
        return std::string(open_failed) + error_text(ENOENT);
    }
    std::error_code error;
    std::filesystem::create_directories(place.folder, error);
    if (error) {
        return open_failed + error.message();
    }
    if (!std::filesystem::is_directory(place.folder, error)) {
        return open_failed + (error ? error.message() : error_text(ENOTDIR));
    }
    if (::access(place.folder.c_str(), W_OK | X_OK) != 0) {
        return open_failed + error_text(errno);
    }

    if (!enabled) {
        std::filesystem::remove(place.entry_path(), error); // a missing entry is no error
        return std::nullopt;
    }

    const ExecutablePathResult executable = place.executable_path();
    if (const auto* failure = std::get_if<std::string>(&executable)) {
        return path_failed + *failure;
    }
    const std::string program = repaired_utf8(std::get<std::filesystem::path>(executable).string());
    if (auto failure = replace_file(place.entry_path(), auto_start_entry_text(program))) {
        return write_failed + *failure;
    }
    return std::nullopt;
}

} // namespace capsulon
