/*
 * Runs a program to its end, blocking the calling thread, and returns its exit code and standard
 * output. A failure to start goes into start_error; a program that ran and failed shows up in
 * exit_code alone.
 */
#include "platform/linux/process_runner_glib.h"

#include <glib.h>

#include <memory>
#include <sys/wait.h>

namespace capsulon {
namespace {

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using OwnedText = std::unique_ptr<gchar, GFreeDeleter>;

// An exit with 3 gives 3, and a kill by signal 9 gives 137. A status that is neither gives -1.
int exit_code_of(int wait_status) {
    if (WIFEXITED(wait_status)) {
        return WEXITSTATUS(wait_status);
    }
    if (WIFSIGNALED(wait_status)) {
        return 128 + WTERMSIG(wait_status);
    }
    return -1;
}

} // namespace

ProgramRun GlibProcessRunner::run(const std::vector<std::string>& argv) {
    ProgramRun result;
    if (argv.empty()) {
        result.start_error = "no program given";
        return result;
    }
    std::vector<gchar*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<gchar*>(arg.c_str()));
    }
    args.push_back(nullptr);

    gchar* raw_out = nullptr;
    gchar* raw_err = nullptr;
    gint wait_status = 0;
    GError* error = nullptr;
    const gboolean started =
        g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &raw_out,
                     &raw_err, &wait_status, &error);
    // Owned before the check below, so both buffers are freed on every return path. The error
    // stream is collected but not passed on.
    const OwnedText out(raw_out);
    const OwnedText err(raw_err);
    if (!started) {
        result.start_error = error != nullptr ? error->message : "could not start the program";
        g_clear_error(&error);
        return result;
    }
    result.exit_code = exit_code_of(wait_status);
    // Program output can hold any bytes; invalid UTF-8 is replaced with the replacement character,
    // so result.output is valid text. A null buffer counts as empty output.
    const OwnedText valid(g_utf8_make_valid(out.get() != nullptr ? out.get() : "", -1));
    result.output = valid.get();
    return result;
}

} // namespace capsulon
