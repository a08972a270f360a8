#pragma once
// The five worker threads of setup, started in a fixed order and never joined
// by the program: they run until the process ends.
#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

namespace capsulon::linux_host {

using WorkerBody = std::function<void(std::stop_token)>;

struct SetupWorkers {
    WorkerBody hover;
    WorkerBody connectivity;
    WorkerBody privacy;
    WorkerBody clipboard;
    WorkerBody media;
};

// Starts hover, connectivity, privacy, clipboard and media, in that order, each
// appended to `threads`. A thread that cannot be created ends the process with
// "failed to spawn thread" and exit code 101.
void start_setup_workers(std::vector<std::jthread>& threads, const SetupWorkers& workers);

} // namespace capsulon::linux_host
