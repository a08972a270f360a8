#include "platform/linux/glib_loop_thread.h"

#include <pthread.h>

#include <memory>
#include <utility>

namespace capsulon::linux_host {
namespace {

using Job = std::function<void()>;

gboolean run_job(gpointer data) {
    (*static_cast<Job*>(data))();
    return G_SOURCE_REMOVE;
}

void free_job(gpointer data) {
    const std::unique_ptr<Job> owned(static_cast<Job*>(data));
}

} // namespace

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
    auto owned = std::make_unique<Job>(std::move(job));
    g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, run_job, owned.release(), free_job);
}

} // namespace capsulon::linux_host
