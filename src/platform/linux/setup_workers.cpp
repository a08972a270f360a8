/*
 * Starts the worker bodies one after another as named threads owned by the caller's vector; a
 * thread that cannot be created ends the process instead of reporting back.
 */
#include "platform/linux/setup_workers.h"

#include "app/thread_name.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace capsulon::linux_host {

void start_setup_workers(std::vector<std::jthread>& threads, const SetupWorkers& workers) {
    try {
        // Array order is start order; the pointers avoid copying each std::function into the
        // table.
        const std::pair<const char*, const WorkerBody*> in_order[] = {
            {"hover", &workers.hover},
            {"connectivity", &workers.connectivity},
            {"privacy", &workers.privacy},
            {"clipboard", &workers.clipboard},
            {"media", &workers.media}};
        for (const auto& [name, body] : in_order) {
            threads.push_back(start_named_jthread(name, *body));
        }
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "fatal: failed to spawn thread: %s\n", error.what());
        std::fflush(stderr);
        // Skips destructors, so jthreads already started are not joined here.
        std::_Exit(101);
    }
}

} // namespace capsulon::linux_host
