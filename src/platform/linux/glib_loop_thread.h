#pragma once
// A GLib main loop on a thread of its own, for asynchronous D-Bus calls whose
// answers must arrive while the threads that asked are busy elsewhere.
#include "platform/linux/context_job_queue.h"

#include <gio/gio.h>

#include <functional>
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
    GMainContext* context_;
    GMainLoop* loop_;
    ContextJobQueue jobs_;
    std::thread thread_;
};

} // namespace capsulon::linux_host
