#include "platform/linux/context_job_queue.h"

#include <exception>
#include <utility>

namespace capsulon::linux_host {

void ContextJobQueue::post(std::function<void()> job) {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (run_scheduled_) {
        return;
    }
    run_scheduled_ = true;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &ContextJobQueue::run_jobs, this, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
}

gboolean ContextJobQueue::run_jobs(gpointer self) {
    auto& queue = *static_cast<ContextJobQueue*>(self);
    for (;;) {
        std::function<void()> job;
        {
            const std::lock_guard lock(queue.mutex_);
            if (queue.jobs_.empty()) {
                queue.run_scheduled_ = false;
                return G_SOURCE_REMOVE;
            }
            job = std::move(queue.jobs_.front());
            queue.jobs_.pop_front();
        }
        // An exception must not unwind through GLib's C frames: a fault of one
        // job is reported, and the loop goes on with the next.
        try {
            job();
        } catch (const std::exception& error) {
            g_printerr("a job on the main loop failed: %s\n", error.what());
        } catch (...) {
            g_printerr("a job on the main loop failed\n");
        }
    }
}

} // namespace capsulon::linux_host
