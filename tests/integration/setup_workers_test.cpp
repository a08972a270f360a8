/*
 * Checks the order in which the setup workers are started: each body records the id of the thread
 * it runs on, and the ids are then compared with the thread list by position.
 */
#include "platform/linux/setup_workers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace capsulon::linux_host {
namespace {

// Each body notes the thread it runs on under its own name.
struct SeenThreads {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::thread::id> by_name;

    WorkerBody body(std::string name) {
        return [this, name](std::stop_token) {
            std::lock_guard lock(mutex);
            by_name[name] = std::this_thread::get_id();
            changed.notify_all();
        };
    }
};

TEST(SetupWorkers, StartInTheOrderHoverConnectivityPrivacyClipboardMedia) {
    // Declared before the threads, so it is destroyed after they have joined and no body can touch
    // a dead mutex.
    SeenThreads seen;
    std::vector<std::jthread> threads;
    start_setup_workers(threads,
                        {seen.body("hover"), seen.body("connectivity"), seen.body("privacy"),
                         seen.body("clipboard"), seen.body("media")});
    std::unique_lock lock(seen.mutex);
    // The condition is tested before waiting, so bodies that finished earlier are not missed. The
    // lock then stays held while the map is read.
    seen.changed.wait(lock, [&] { return seen.by_name.size() == 5; });
    ASSERT_EQ(threads.size(), 5u);
    const char* const order[] = {"hover", "connectivity", "privacy", "clipboard", "media"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(threads[i].get_id(), seen.by_name[order[i]]) << order[i];
    }
}

} // namespace
} // namespace capsulon::linux_host
