#pragma once
// Jobs handed to the thread that runs a GLib main context. They wait under our
// own lock, which orders the hand-over where a race checker can see it, and one
// scheduled run takes them in the order they were posted.
#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

namespace capsulon::linux_host {

class ContextJobQueue {
  public:
    // `context` null: the global default context, the one GTK runs.
    explicit ContextJobQueue(GMainContext* context) : context_(context) {}
    ContextJobQueue(const ContextJobQueue&) = delete;
    ContextJobQueue& operator=(const ContextJobQueue&) = delete;

    // Any thread; always queued, even on the context's own thread.
    void post(std::function<void()> job);

  private:
    static gboolean run_jobs(gpointer self);

    GMainContext* context_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool run_scheduled_ = false;
};

} // namespace capsulon::linux_host
