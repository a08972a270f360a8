#include "platform/linux/quit_signals.h"

#include <glib-unix.h>

#include <csignal>
#include <cstddef>
#include <pthread.h>

namespace capsulon::linux_host {
namespace {

constexpr std::array<int, 3> quit_signals{SIGTERM, SIGINT, SIGHUP};

sigset_t quit_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : quit_signals) {
        sigaddset(&set, signal_number);
    }
    return set;
}

} // namespace

QuitSignals::QuitSignals() {
    // Blocked while the handlers go in: the kernel keeps a blocked signal
    // pending even where it is ignored, so none is lost and none kills the
    // program half-way; unblocking hands it to the new handler.
    const sigset_t set = quit_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    for (std::size_t index = 0; index < quit_signals.size(); ++index) {
        sources_[index] = g_unix_signal_add(quit_signals[index], on_signal, this);
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

QuitSignals::~QuitSignals() {
    for (const guint source : sources_) {
        g_source_remove(source);
    }
}

void QuitSignals::quit_through(AppHandle& app) {
    app_ = &app;
    if (requested_) {
        app.exit(0);
    }
}

gboolean QuitSignals::on_signal(gpointer self) {
    auto* signals = static_cast<QuitSignals*>(self);
    signals->requested_ = true;
    if (signals->app_ != nullptr) {
        signals->app_->exit(0);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace capsulon::linux_host
