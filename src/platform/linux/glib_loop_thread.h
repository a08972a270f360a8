#pragma once
// A GLib main loop on a thread of its own, for asynchronous D-Bus calls whose
// answers must arrive while the threads that asked are busy elsewhere.
#include <gio/gio.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace capsulon::linux_host {

class GlibLoopThread {
  public:
    // `name` names the thread (at most 15 characters show).
    explicit GlibLoopThread(std::string name);
    // Runs the jobs already posted, then stops the loop and joins the thread.
    ~GlibLoopThread();
    GlibLoopThread(const GlibLoopThread&) = delete;
    GlibLoopThread& operator=(const GlibLoopThread&) = delete;

    // Runs `job` on the loop's thread, where the loop's context is the
    // thread-default one: asynchronous calls made there answer there.
    void post(std::function<void()> job);

  private:
    static gboolean run_jobs(gpointer self);

    GMainContext* context_;
    GMainLoop* loop_;
    // Jobs wait here under our own lock, which orders the hand-over to the
    // loop's thread; one scheduled run takes them in the order posted.
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool run_scheduled_ = false;
    std::thread thread_;
};

} // namespace capsulon::linux_host
