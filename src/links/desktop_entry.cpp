#include "links/desktop_entry.h"

#include <cstddef>

namespace capsulon {
namespace {

std::string_view trim_blanks(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) {
        return {};
    }
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// The value of Exec in [Desktop Entry], still escaped; nullopt when absent.
std::optional<std::string_view> raw_exec_value(std::string_view text) {
    bool in_entry_group = false;
    std::optional<std::string_view> value;
    std::size_t line_start = 0;
    while (line_start <= text.size()) {
        auto line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) {
            line_end = text.size();
        }
        const std::string_view line = trim_blanks(text.substr(line_start, line_end - line_start));
        line_start = line_end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            in_entry_group = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!in_entry_group || equals == std::string_view::npos) {
            continue;
        }
        // Exact key: "Exec[de]" or "TryExec" are other keys. The first Exec wins.
        if (trim_blanks(line.substr(0, equals)) == "Exec" && !value) {
            value = trim_blanks(line.substr(equals + 1));
        }
    }
    return value;
}

bool is_field_code(std::string_view argument) {
    return argument.size() == 2 && argument[0] == '%' &&
           std::string_view("fFuUdDnNickvm").find(argument[1]) != std::string_view::npos;
}

// Splits the command line; nullopt when a quote is left open.
std::optional<std::vector<std::string>> split_command_line(std::string_view line) {
    std::vector<std::string> arguments;
    std::string current;
    bool in_argument = false;
    bool quoted = false;
    bool was_quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < line.size() &&
                       std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos) {
                current.push_back(line[++i]);
            } else {
                current.push_back(c);
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_argument) {
                // A field code stands alone; written inside quotes it is text.
                if (!(is_field_code(current) && !was_quoted)) {
                    arguments.push_back(current);
                }
                current.clear();
                in_argument = false;
                was_quoted = false;
            }
            continue;
        }
        in_argument = true;
        if (c == '"') {
            quoted = true;
            was_quoted = true;
        } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
            current.push_back('%');
            ++i;
        } else {
            current.push_back(c);
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    if (in_argument && !(is_field_code(current) && !was_quoted)) {
        arguments.push_back(current);
    }
    return arguments;
}

} // namespace

std::string unescape_desktop_string(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out.push_back(raw[i]);
            continue;
        }
        const char next = raw[++i];
        switch (next) {
        case 's':
            out.push_back(' ');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case '\\':
            out.push_back('\\');
            break;
        default:
            // Not a string escape: kept for the command-line rules below.
            out.push_back('\\');
            out.push_back(next);
        }
    }
    return out;
}

DesktopExec read_desktop_exec(std::string_view file_text) {
    const auto raw = raw_exec_value(file_text);
    if (!raw) {
        return {};
    }
    auto arguments = split_command_line(unescape_desktop_string(*raw));
    if (!arguments) {
        return {};
    }
    return {true, std::move(*arguments)};
}

} // namespace capsulon
