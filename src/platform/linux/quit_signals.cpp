#include "platform/linux/quit_signals.h"

#include <glib-unix.h>

#include <csignal>

namespace capsulon::linux_host {
namespace {

gboolean on_quit_signal(gpointer data) {
    static_cast<AppHandle*>(data)->exit(0);
    return G_SOURCE_CONTINUE;
}

} // namespace

void quit_on_signals(AppHandle& app) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(signal_number, on_quit_signal, &app);
    }
}

} // namespace capsulon::linux_host
