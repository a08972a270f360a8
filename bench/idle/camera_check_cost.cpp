// What the camera check costs a process that holds many open files, as the
// privacy watcher runs it every 1.2 s: a device folder standing for /dev with one
// camera in it that nobody opens, N open files in this process, and P passes.
//
//   capsulon_camera_check_cost [OPEN_FILES] [PASSES]    defaults 20000 and 20
//
// Prints the CPU time of one pass and what that is in per cent of a core at one
// pass per 1.2 s. Figures only.
#include "platform/linux/capability_usage_linux.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    const long open_files = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    const long passes = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20;

    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    const std::filesystem::path devices =
        std::filesystem::temp_directory_path() / ("camera-cost-" + std::to_string(getpid()));
    std::filesystem::create_directories(devices);
    std::ofstream(devices / "video0") << "";

    // Room for the descriptors that the check itself opens.
    const long room = 64;
    std::vector<int> files;
    for (long i = 0; i < open_files && static_cast<rlim_t>(i + room) < limit.rlim_cur; ++i) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "only %ld files could be opened\n", i);
            break;
        }
        files.push_back(fd);
    }

    capsulon::LinuxCapabilitySources sources;
    sources.video_prefix = (devices / "video").string();
    capsulon::LinuxCapabilityUsage usage(sources);
    bool in_use = usage.camera_in_use(); // the first reading, exact and always full
    const double first_start = thread_cpu_seconds();
    in_use = usage.camera_in_use() || in_use;
    const double second = thread_cpu_seconds() - first_start;
    const double start = thread_cpu_seconds();
    for (long i = 0; i < passes; ++i) {
        in_use = usage.camera_in_use() || in_use;
    }
    const double per_pass = (thread_cpu_seconds() - start) / static_cast<double>(passes);

    for (const int fd : files) {
        close(fd);
    }
    std::filesystem::remove_all(devices);
    std::printf("camera check with %zu open files, one unopened device, %ld passes%s\n",
                files.size(), passes, in_use ? " (reported in use!)" : "");
    std::printf("  CPU per pass            %10.3f ms (a pass after the first: %.3f ms)\n",
                per_pass * 1e3, second * 1e3);
    std::printf("  at one pass per 1.2 s   %10.3f %% of a core\n", per_pass / 1.2 * 100);
    return 0;
}
