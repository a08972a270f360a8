#pragma once
// Running work on the GTK main loop from any thread.
#include <chrono>
#include <functional>
#include <future>
#include <optional>

namespace capsulon::linux_host {

// Remembers the calling thread as the UI thread; call once before the loop runs.
void mark_ui_thread();
bool on_ui_thread();

// Queues `task` on the main loop, in order, even when called there.
void post_to_ui(std::function<void()> task);

// Runs `task` on the main loop and waits for its result; nullopt when the loop
// does not answer in time (so a worker never hangs on a stopped loop).
template <typename T>
std::optional<T> call_on_ui(std::function<T()> task,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    if (on_ui_thread()) {
        return task();
    }
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    post_to_ui([promise, task = std::move(task)] { promise->set_value(task()); });
    if (future.wait_for(timeout) != std::future_status::ready) {
        return std::nullopt;
    }
    return future.get();
}

} // namespace capsulon::linux_host
