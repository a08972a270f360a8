#include "app/worker_pool.h"

#include "app/thread_name.h"

#include <utility>

namespace capsulon {

WorkerPool::WorkerPool(std::size_t thread_count) {
    if (thread_count == 0) {
        thread_count = 1;
    }
    threads_.reserve(thread_count);
    for (std::size_t i = 0; i < thread_count; ++i) {
        threads_.push_back(start_named_thread("pool", [this] { run(); }));
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::submit(const std::string& key, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        auto& waiting = keyed_[key];
        waiting.push_back(std::move(job));
        if (waiting.size() > 1) {
            return; // the key's running job schedules this one when it ends
        }
        jobs_.push_back([this, key] { run_next_of(key); });
    }
    wake_.notify_one();
}

void WorkerPool::run_next_of(const std::string& key) {
    std::function<void()> job;
    {
        std::lock_guard lock(mutex_);
        // The moved-from entry stays at the front and marks the key as busy.
        job = std::move(keyed_.at(key).front());
    }
    job();
    {
        std::lock_guard lock(mutex_);
        auto found = keyed_.find(key);
        found->second.pop_front();
        if (found->second.empty()) {
            keyed_.erase(found);
            return;
        }
        // To the back of the queue, so other keys' jobs get their turn.
        jobs_.push_back([this, key] { run_next_of(key); });
    }
    wake_.notify_one();
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return; // stopping and nothing left: every queued call has been answered
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace capsulon
