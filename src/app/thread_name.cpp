/*
 * Starts threads whose first act is to name themselves, so the name is in place before any of the
 * body runs.
 */
#include "app/thread_name.h"

#include <pthread.h>

#include <utility>

namespace capsulon {

void name_current_thread(const std::string& name) {
    // Longer names are refused outright, so they are cut first.
    const std::string shown = name.substr(0, 15);
    // The limit counts bytes, not characters: "clipboard-watcher" (17) becomes "clipboard-watch"
    // (15).
    pthread_setname_np(pthread_self(), shown.c_str());
}

std::thread start_named_thread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)] {
        name_current_thread(name);
        body();
    });
}

std::jthread start_named_jthread(std::string name, std::function<void(std::stop_token)> body) {
    return std::jthread([name = std::move(name), body = std::move(body)](std::stop_token stop) {
        name_current_thread(name);
        body(std::move(stop));
    });
}

} // namespace capsulon
