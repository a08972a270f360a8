/*
 * Runs a build function on a new thread with a larger stack and hands its result back through a
 * struct on the caller's own stack. The caller stays blocked in the join, so that struct and the
 * function it points to outlive the thread, and creating and joining order the accesses without a
 * lock.
 */
#include "platform/linux/context_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace capsulon::linux_host {
namespace {

constexpr std::size_t kStackSize = 8 * 1024 * 1024;

struct ContextJob {
    const std::function<AppContext()>* build;
    std::optional<AppContext> context;
};

void* context_creation_thread(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context = (*job->build)();
    } catch (...) {
        // An exception leaving a thread's start function would end in std::terminate. The length
        // leaves out the terminating null byte.
        static constexpr char kMessage[] =
            "fatal: building the generated application context failed during creation\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        std::_Exit(101);
    }
    return nullptr;
}

[[noreturn]] void fatal(const char* what, int error) {
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(error));
    std::fflush(stderr);
    std::_Exit(101);
}

} // namespace

AppContext build_context_on_large_stack(const std::function<AppContext()>& build) {
    ContextJob job{&build, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, kStackSize);
    pthread_t thread{};
    if (error == 0) {
        error = pthread_create(&thread, &attributes, context_creation_thread, &job);
    }
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        fatal("unable to create thread with 8MiB stack", error);
    }
    // Linux allows 15 characters and a null; this name has 14.
    pthread_setname_np(thread, "create-context");
    error = pthread_join(thread, nullptr);
    // The optional is read only after the join, when the thread no longer writes it.
    if (error != 0 || !job.context) {
        fatal("building the generated application context failed", error);
    }
    return std::move(*job.context);
}

} // namespace capsulon::linux_host
