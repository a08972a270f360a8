#include "platform/linux/desktop_entry_glib.h"

#include "app/private_files.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace capsulon::linux_host {
namespace {

struct KeyFileUnref {
    void operator()(GKeyFile* keys) const { g_key_file_unref(keys); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct TextFree {
    void operator()(gchar* text) const { g_free(text); }
};
struct VectorFree {
    void operator()(gchar** vector) const { g_strfreev(vector); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ListFree {
    void operator()(GList* list) const { g_list_free(list); }
};

using Text = std::unique_ptr<gchar, TextFree>;
using Error = std::unique_ptr<GError, ErrorFree>;

DesktopEntryFailure failure(DesktopEntryFault fault, std::string detail = {}) {
    return {fault, std::move(detail)};
}

bool is_field_code(const char* word) {
    return word[0] == '%' && word[1] != '\0' && word[2] == '\0';
}

// Checks the Exec program as the launch will find it: GIO refuses an entry
// whose program it cannot find without saying why, so the reason comes from here.
std::optional<DesktopEntryFailure> check_program(const char* program) {
    if (program[0] == '\0' || is_field_code(program)) {
        return failure(DesktopEntryFault::no_program);
    }
    std::string path;
    if (program[0] == '/') {
        path = program;
    } else if (std::string_view(program).find('/') != std::string_view::npos) {
        // Relative to whatever folder we run in: the format does not allow it.
        return failure(DesktopEntryFault::not_executable);
    } else {
        const Text found(g_find_program_in_path(program));
        if (!found) {
            return failure(DesktopEntryFault::start_failed,
                           std::string(program) + ": " + error_text(ENOENT));
        }
        path = found.get();
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        return failure(DesktopEntryFault::start_failed, path + ": " + error_text(error));
    }
    if (!S_ISREG(info.st_mode) || !g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE)) {
        return failure(DesktopEntryFault::not_executable);
    }
    return std::nullopt;
}

// The Exec value with %f and %F turned into %u and %U. Pairs are read from the
// left, as GIO expands them, so "%%f" stays a literal "%f".
std::string with_address_codes(std::string_view exec) {
    std::string out;
    out.reserve(exec.size());
    for (std::size_t i = 0; i < exec.size(); ++i) {
        out.push_back(exec[i]);
        if (exec[i] != '%' || i + 1 == exec.size()) {
            continue;
        }
        const char code = exec[++i];
        out.push_back(code == 'f' ? 'u' : code == 'F' ? 'U' : code);
    }
    return out;
}

} // namespace

std::optional<DesktopEntryFailure> start_desktop_entry_with_gio(const std::string& entry_text,
                                                                const std::string& address) {
    const std::unique_ptr<GKeyFile, KeyFileUnref> keys(g_key_file_new());
    if (!g_key_file_load_from_data(keys.get(), entry_text.data(), entry_text.size(),
                                   G_KEY_FILE_NONE, nullptr)) {
        return failure(DesktopEntryFault::unreadable);
    }
    const Text exec(g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP,
                                          G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
    if (!exec) {
        return failure(DesktopEntryFault::unreadable);
    }
    if (std::string_view(exec.get()).find_first_not_of(" \t\n") == std::string_view::npos) {
        return failure(DesktopEntryFault::no_program);
    }
    gchar** parsed = nullptr;
    if (!g_shell_parse_argv(exec.get(), nullptr, &parsed, nullptr)) {
        return failure(DesktopEntryFault::unreadable);
    }
    const std::unique_ptr<gchar*, VectorFree> words(parsed);
    // The entry says which program must be there for it to work; GIO would
    // only refuse the entry without saying why.
    const Text try_exec(g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP,
                                              G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr));
    if (try_exec && try_exec.get()[0] != '\0' && !Text(g_find_program_in_path(try_exec.get()))) {
        return failure(DesktopEntryFault::not_installed, try_exec.get());
    }
    if (auto refused = check_program(words.get()[0])) {
        return refused;
    }

    g_key_file_set_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC,
                          with_address_codes(exec.get()).c_str());
    // Null for what the format does not start: another Type, a missing TryExec.
    const std::unique_ptr<GDesktopAppInfo, ObjectUnref> info(
        g_desktop_app_info_new_from_keyfile(keys.get()));
    if (!info) {
        return failure(DesktopEntryFault::unreadable);
    }

    GList* uris = nullptr;
    if (!address.empty()) {
        uris = g_list_append(uris, const_cast<gchar*>(address.c_str()));
    }
    const std::unique_ptr<GList, ListFree> uri_list(uris);
    GError* raw_error = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL);
    if (!g_desktop_app_info_launch_uris_as_manager(info.get(), uri_list.get(), nullptr, flags,
                                                   nullptr, nullptr, nullptr, nullptr,
                                                   &raw_error)) {
        const Error error(raw_error);
        return failure(DesktopEntryFault::start_failed, error ? error->message : "unknown error");
    }
    return std::nullopt;
}

} // namespace capsulon::linux_host
