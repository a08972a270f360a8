/*
 * Runs a GMainContext of its own on one thread: posted jobs go through the queue bound to that
 * context and run inside its loop.
 */
#include "platform/linux/glib_loop_thread.h"

#include <pthread.h>

#include <utility>

namespace capsulon::linux_host {

GlibLoopThread::GlibLoopThread(std::string name)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)), jobs_(context_) {
    thread_ = std::thread([this, name = std::move(name)] {
        // Linux refuses thread names over 15 characters, so a longer one is cut instead of being
        // lost.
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
    jobs_.post(std::move(job));
}

} // namespace capsulon::linux_host
