#pragma once
// A small fixed set of threads for command bodies that wait on the network, a
// process or the disk, so the UI thread that delivered the call stays free.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace capsulon {

class WorkerPool {
  public:
    explicit WorkerPool(std::size_t thread_count = 4);
    // Runs every job already queued, then joins the threads.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> job);
    // Jobs of one key run one at a time, in the order they were submitted; a
    // key whose job is slow holds back only its own later jobs and one thread.
    void submit(const std::string& key, std::function<void()> job);
    std::size_t thread_count() const { return threads_.size(); }

  private:
    void run();
    void run_next_of(const std::string& key);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    // Per key: the job running now (first) and those waiting behind it.
    std::map<std::string, std::deque<std::function<void()>>> keyed_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace capsulon
