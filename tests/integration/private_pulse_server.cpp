/*
 * Runs a PulseAudio server of its own for tests, with a null sink and a null source, reached
 * through a socket in a folder the object holds. RunningProgram ties a child process to an
 * object's lifetime and serves both the server and the recordings made from it. Starting a process
 * does not mean it is ready, so the constructor and record_from poll through pactl until the
 * effect shows, and throw if it does not. The same pactl calls answer questions about the server's
 * state.
 */
#include "private_pulse_server.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace capsulon {
namespace {

using namespace std::chrono_literals;

// The pointers borrow from texts, so the result is good for as long as that vector lives
// unchanged. The closing nullptr marks the end of argv for the spawn call.
std::vector<const gchar*> c_strings(const std::vector<std::string>& texts) {
    std::vector<const gchar*> pointers;
    for (const std::string& text : texts) {
        pointers.push_back(text.c_str());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Waits a generous while (slow, busy test machines) for the condition.
template <typename Condition> bool wait_until(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The condition is tested before the clock, so it runs at least once. A slow condition, such
    // as a pactl call, can stretch the wait past the deadline.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Starts argv with the NAME=value settings added to the environment.
GSubprocess* spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   GSubprocessFlags flags, GError** error) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
    for (const std::string& setting : env) {
        // Splits at the first equals sign, so a value may hold more of them: "A=b=c" sets A to
        // "b=c".
        const auto equals = setting.find('=');
        g_subprocess_launcher_setenv(launcher, setting.substr(0, equals).c_str(),
                                     setting.substr(equals + 1).c_str(), TRUE);
    }
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, c_strings(argv).data(), error);
    g_object_unref(launcher);
    return process;
}

} // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env) {
    GError* error = nullptr;
    process_ = spawn(argv, env,
                     static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                   G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                     &error);
    // Catches a program that cannot be launched. One that starts and then exits at once raises
    // nothing here, so callers wait for its effect instead.
    if (process_ == nullptr) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot start " + argv.front() + ": " + message);
    }
}

RunningProgram::~RunningProgram() {
    // For a program that has already exited the signal does nothing. The wait blocks until the
    // process is gone, so nothing outlives this object.
    g_subprocess_send_signal(process_, SIGTERM);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
}

PrivatePulseServer::PrivatePulseServer() {
    const std::filesystem::path socket = folder_.path() / "native";
    address_ = "unix:" + socket.string();
    std::filesystem::create_directories(folder_.path() / "runtime");
    std::filesystem::create_directories(folder_.path() / "home");
    // With -n the default startup script is skipped, so the modules loaded are the three named
    // here. An idle time of -1 keeps the server up while no client is connected.
    server_ = std::make_unique<RunningProgram>(
        std::vector<std::string>{
            "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--disable-shm",
            "--use-pid-file=no", "--log-target=stderr", "-L",
            "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string(), "-L",
            "module-null-sink sink_name=null", "-L", "module-null-source source_name=mic"},
        server_environment());
    // A throw here still destroys the members already built, which stops the server.
    if (!wait_until([&] { return pactl({"info"}).has_value(); })) {
        throw std::runtime_error("the private pulseaudio does not answer");
    }
}

// The server stays off the session bus: two servers on one bus contend for the
// sound server's bus name, and the loser never answers, so tests running side by
// side would fail each other.
std::vector<std::string> PrivatePulseServer::server_environment() const {
    std::vector<std::string> env = environment();
    env.emplace_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    return env;
}

// Shared by the server and its clients. Home, config and runtime folders all lie inside folder_,
// which keeps the user's own PulseAudio settings out of the tests.
std::vector<std::string> PrivatePulseServer::environment() const {
    return {"HOME=" + (folder_.path() / "home").string(),
            "XDG_RUNTIME_DIR=" + (folder_.path() / "runtime").string(),
            "XDG_CONFIG_HOME=" + (folder_.path() / "home").string(), "PULSE_SERVER=" + address_};
}

// Gives the output split into lines, or nullopt if pactl could not be started or exited with an
// error. Success without output is an empty vector, which callers can tell from failure.
std::optional<std::vector<std::string>>
PrivatePulseServer::pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"pactl", "--server=" + address_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    GSubprocess* process = spawn(argv, environment(),
                                 static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                               G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                 nullptr);
    if (process == nullptr) {
        return std::nullopt;
    }
    gchar* output = nullptr;
    const bool finished =
        g_subprocess_communicate_utf8(process, nullptr, nullptr, &output, nullptr, nullptr);
    const bool succeeded = finished && g_subprocess_get_successful(process);
    g_object_unref(process);
    std::istringstream stream(output != nullptr ? output : "");
    g_free(output);
    if (!succeeded) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The closing quote is part of the match, so counting "app" does not count "app2". A failed pactl
// call counts as zero clients.
std::size_t PrivatePulseServer::clients_of(const std::string& application) const {
    const std::string property = "application.name = \"" + application + "\"";
    std::size_t count = 0;
    for (const std::string& line :
         pactl({"list", "clients"}).value_or(std::vector<std::string>{})) {
        count += line.find(property) != std::string::npos ? 1 : 0;
    }
    return count;
}

std::unique_ptr<RunningProgram> PrivatePulseServer::record_from(const std::string& source) const {
    // The short listing has one line per recording stream, so its line count is the number of
    // streams; a failed call reads as zero.
    const auto streams = [&] {
        return pactl({"list", "short", "source-outputs"})
            .value_or(std::vector<std::string>{})
            .size();
    };
    const std::size_t before = streams();
    auto recording = std::make_unique<RunningProgram>(
        std::vector<std::string>{"parecord", "--server=" + address_, "--device=" + source, "--raw",
                                 "/dev/null"},
        environment());
    // Waits for the count to rise, for example from 2 to 3, so the caller gets a recording the
    // server already knows about. On a timeout the throw destroys recording, which stops parecord;
    // otherwise it runs until the caller drops the returned object.
    if (!wait_until([&] { return streams() > before; })) {
        throw std::runtime_error("parecord never started recording from " + source);
    }
    return recording;
}

} // namespace capsulon
