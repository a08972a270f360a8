#include "platform/linux/ui_thread.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

namespace capsulon::linux_host {
namespace {

struct UiQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool scheduled = false;
    std::thread::id ui_thread;
};

UiQueue& queue() {
    static UiQueue instance;
    return instance;
}

// One idle source drains the queue, so tasks run in the order they were posted.
gboolean drain(gpointer) {
    auto& q = queue();
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(q.mutex);
            if (q.tasks.empty()) {
                q.scheduled = false;
                return G_SOURCE_REMOVE;
            }
            task = std::move(q.tasks.front());
            q.tasks.pop_front();
        }
        task();
    }
}

} // namespace

void mark_ui_thread() {
    queue().ui_thread = std::this_thread::get_id();
}

bool on_ui_thread() {
    return std::this_thread::get_id() == queue().ui_thread;
}

void post_to_ui(std::function<void()> task) {
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    q.tasks.push_back(std::move(task));
    if (!q.scheduled) {
        q.scheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
    }
}

} // namespace capsulon::linux_host
