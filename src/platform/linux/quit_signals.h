#pragma once
#include "platform/app_handle.h"

#include <glib.h>

#include <array>

namespace capsulon::linux_host {

// SIGTERM (a session logout), SIGINT and SIGHUP quit the way the tray's quit
// item does: the event loop ends and the process exits with code 0.
//
// Made first thing at start, before any other thread exists: a signal that
// comes while the program is still starting is kept, even one that the program
// inherited as ignored (a background job's SIGINT), and quits it as soon as the
// event loop runs. Lives, like the main loop, until the process ends.
class QuitSignals {
  public:
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // From now on a quit signal, and one that came before, ends `app`'s event
    // loop. Called on the main thread; `app` must outlive this object.
    void quit_through(AppHandle& app);

  private:
    static gboolean on_signal(gpointer self);

    AppHandle* app_ = nullptr;
    bool requested_ = false;
    std::array<guint, 3> sources_{};
};

} // namespace capsulon::linux_host
