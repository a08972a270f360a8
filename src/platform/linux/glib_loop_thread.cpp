#include "platform/linux/glib_loop_thread.h"

#include <pthread.h>

#include <utility>

namespace capsulon::linux_host {

GlibLoopThread::GlibLoopThread(std::string name)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this, name = std::move(name)] {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

GlibLoopThread::~GlibLoopThread() {
    // Quitting through the queue: a quit before the loop runs would be lost.
    post([loop = loop_] { g_main_loop_quit(loop); });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void GlibLoopThread::post(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (run_scheduled_) {
            return;
        }
        run_scheduled_ = true;
    }
    g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, &GlibLoopThread::run_jobs, this,
                               nullptr);
}

gboolean GlibLoopThread::run_jobs(gpointer self) {
    auto& loop_thread = *static_cast<GlibLoopThread*>(self);
    for (;;) {
        std::function<void()> job;
        {
            const std::lock_guard lock(loop_thread.mutex_);
            if (loop_thread.jobs_.empty()) {
                loop_thread.run_scheduled_ = false;
                return G_SOURCE_REMOVE;
            }
            job = std::move(loop_thread.jobs_.front());
            loop_thread.jobs_.pop_front();
        }
        job();
    }
}

} // namespace capsulon::linux_host
