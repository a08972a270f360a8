/*
 * Reads and writes desktop autostart entries. Reading goes in stages, and a failure in any of them
 * gives nullopt: the file's bytes are loaded under a size limit, GKeyFile parses them, GLib splits
 * the Exec line as a shell would, and doubled percent signs are undone in each argument. Writing
 * takes the reverse path for a single program path, so what is written reads back as one argument
 * equal to that path.
 */
#include "platform/linux/autostart_entries_glib.h"

#include "app/app_icon.h"
#include "app/private_files.h"

#include <glib.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace capsulon {
namespace {

// An autostart entry is a few lines; anything larger is not ours.
constexpr off_t max_entry_size = 64 * 1024;

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

struct StrvFree {
    void operator()(gchar** list) const { g_strfreev(list); }
};
using GTextList = std::unique_ptr<gchar*, StrvFree>;

// The file's bytes, opened without blocking (a FIFO in its place stays
// unread) and only when it is a regular file of sane size.
std::optional<std::string> read_entry_bytes(const std::filesystem::path& file) {
    const UniqueFd handle(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (handle.fd < 0 || ::fstat(handle.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > max_entry_size) {
        return std::nullopt;
    }
    // The size seen by fstat fixes how much is read; bytes appended to the file afterwards are not
    // picked up.
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(handle.fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended before the size fstat gave, for instance because it was cut
        // short meanwhile. The resize below then drops the unfilled zero bytes.
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

// "%%" in an Exec argument stands for one "%".
std::string without_doubled_percent(std::string_view argument) {
    std::string out;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        out.push_back(argument[i]);
        // Skipping the second sign keeps pairs from overlapping: "%%%" becomes "%%", and a lone
        // "%" as in "%U" stays as it is.
        if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') {
            ++i;
        }
    }
    return out;
}

// Takes ownership of the error: the text is copied out before the error is freed, so the caller
// must not use the pointer again.
std::string error_message(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return message;
}

} // namespace

// For example, `/opt/a$b 50%` becomes `"/opt/a\$b 50%%"`. GKeyFile adds its own layer on top when
// it stores the value, doubling the backslash in the file, and removes that layer again on
// reading.
std::string quote_exec_argument(std::string_view argument) {
    std::string out = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out.push_back('\\');
        } else if (c == '%') {
            out.push_back('%');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::optional<AutoStartEntry>
GKeyFileAutoStartEntries::read(const std::filesystem::path& file) const {
    const std::optional<std::string> bytes = read_entry_bytes(file);
    if (!bytes) {
        return std::nullopt;
    }
    const KeyFile keys(g_key_file_new());
    if (!g_key_file_load_from_data(keys.get(), bytes->data(), bytes->size(), G_KEY_FILE_NONE,
                                   nullptr)) {
        return std::nullopt;
    }
    const GText exec(g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP,
                                           G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
    gint count = 0;
    gchar** raw_arguments = nullptr;
    // An Exec line that is missing, empty or has an unclosed quote makes the whole entry
    // unreadable, so a returned entry has at least one argument.
    if (!exec || !g_shell_parse_argv(exec.get(), &count, &raw_arguments, nullptr)) {
        return std::nullopt;
    }
    const GTextList arguments(raw_arguments);
    AutoStartEntry entry;
    // Percent signs are undone only after the split, since the shell rules give them no meaning
    // and leave "%%" in the arguments.
    for (gint i = 0; i < count; ++i) {
        entry.exec_arguments.push_back(without_doubled_percent(arguments.get()[i]));
    }
    // A missing or unreadable Hidden key reads as false.
    entry.hidden = g_key_file_get_boolean(keys.get(), G_KEY_FILE_DESKTOP_GROUP,
                                          G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr) != FALSE;
    return entry;
}

// Here nullopt means success and a string is the reason for failure, the opposite of read. The
// entry is built from nothing, so keys that an existing file held are lost.
std::optional<std::string> GKeyFileAutoStartEntries::write(const std::filesystem::path& file,
                                                           const std::string& program) const {
    const KeyFile keys(g_key_file_new());
    GKeyFile* entry = keys.get();
    const char* group = G_KEY_FILE_DESKTOP_GROUP;
    g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_TYPE,
                          G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_NAME, "Capsulon");
    g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_ICON,
                          std::string(app_icon_name).c_str());
    g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_EXEC,
                          quote_exec_argument(program).c_str());
    g_key_file_set_boolean(entry, group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
    g_key_file_set_boolean(entry, group, "X-GNOME-Autostart-enabled", TRUE);
    GError* error = nullptr;
    if (!g_key_file_save_to_file(entry, file.c_str(), &error)) {
        return error_message(error);
    }
    return std::nullopt;
}

} // namespace capsulon
