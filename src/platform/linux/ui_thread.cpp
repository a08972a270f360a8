#include "platform/linux/ui_thread.h"

#include "platform/linux/context_job_queue.h"

#include <thread>
#include <utility>

namespace capsulon::linux_host {
namespace {

struct UiQueue {
    ContextJobQueue jobs{nullptr};
    std::thread::id ui_thread;
};

// Built before main, so no thread that posts can be the first to build it: the
// main loop then finds it already there, with nothing to hand over.
UiQueue ui_queue;

UiQueue& queue() {
    return ui_queue;
}

} // namespace

void mark_ui_thread() {
    queue().ui_thread = std::this_thread::get_id();
}

bool on_ui_thread() {
    return std::this_thread::get_id() == queue().ui_thread;
}

void post_to_ui(std::function<void()> task) {
    queue().jobs.post(std::move(task));
}

} // namespace capsulon::linux_host
