// The player's window titles read from a private X server of the test's own,
// where the test plays the window manager by publishing the client list.
#include "fakes/fake_media_sessions.h"
#include "media/current_track.h"
#include "platform/linux/x11_player_windows.h"

// gtest before X11: Xlib defines None, Bool and friends as macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The two larger tests start Xvfb, connect a second client that creates windows with titles and
// process ids, list those windows on the root window, and compare the result with what
// player_titles() returns. The object under test gets a callback that turns a process id into an
// executable path; the tests count its calls to see when a process is looked up. The server must
// have reported its display before anything connects to it. The last tests need no server.
extern char** environ;

namespace capsulon {
namespace {

// Xvfb on a display number it picks itself; stopped with the test.
class PrivateXServer {
  public:
    // Xvfb writes the number it picked and a newline to the pipe once it is ready, so reading that
    // line both yields the name and waits for startup: "99\n" becomes ":99". A failure at any step
    // leaves name_ empty, and the tests skip on that.
    PrivateXServer() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        // A plain pipe() sets no close-on-exec flag, so the child inherits the write end under
        // this same number.
        std::string fd_text = std::to_string(fds[1]);
        std::vector<std::string> args{"Xvfb", "-displayfd", fd_text,     "-screen",
                                      "0",    "320x240x24", "-nolisten", "tcp"};
        // The pointers lead into the strings of args, so args must stay unchanged until the spawn
        // has returned.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        // Its output goes nowhere, so a test that dies cannot leave a reader waiting on it.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const bool started =
            ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
        // The close that follows drops the parent's write end. While it stayed open, a server that
        // exits early would never show up as end of file, and the read loop would sit out its
        // whole timeout.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // A failed spawn leaves pid_ unspecified; resetting it keeps the destructor from
        // signalling a stranger.
        if (!started) {
            pid_ = -1;
            ::close(fds[0]);
            return;
        }
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        // The 20 seconds apply to each byte, not to the whole line. End of file, an error or a
        // timeout ends the loop as well as the newline does.
        while (::poll(&ready, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number.push_back(c);
        }
        ::close(fds[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        }
    }
    ~PrivateXServer() {
        // With -1, kill() would signal every process the user may signal. Waiting afterwards reaps
        // the child, so no zombie remains.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would signal and wait for the same process a second time.
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Empty when the server did not start.
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// unique_ptr calls this only for a non-null pointer, so a failed XOpenDisplay never reaches
// XCloseDisplay.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The windows belong to this connection and vanish when it closes, so the manager must outlive the
// reads. They are never mapped; being in the published list is enough.
class FakeWindowManager {
  public:
    // Check available() before calling the other methods, which hand the pointer to Xlib without a
    // test for null.
    explicit FakeWindowManager(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
    bool available() const { return display_ != nullptr; }

    // A window titled through _NET_WM_NAME, or through the old WM_NAME only.
    Window add(const std::string& title, unsigned long pid, bool legacy_name = false) {
        Display* d = display_.get();
        const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        if (legacy_name) {
            XStoreName(d, window, title.c_str());
        } else {
            // The length is passed in bytes and no terminator is stored; an empty title gives a
            // property that exists but holds nothing.
            XChangeProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False),
                            XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()),
                            static_cast<int>(title.size()));
        }
        // Xlib takes 32-bit property items as an array of C longs, even where a long has 64 bits,
        // so the value must sit in a long.
        const long pid_value = static_cast<long>(pid);
        XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid_value), 1);
        return window;
    }

    // Replaces the whole list, so a window left out counts as removed even if it still exists. The
    // order given here is the order the titles are expected in.
    void publish(const std::vector<Window>& windows) {
        Display* d = display_.get();
        std::vector<long> ids(windows.begin(), windows.end());
        XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False),
                        XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(ids.data()),
                        static_cast<int>(ids.size()));
        // XSync returns only after the server has handled the requests, so another connection can
        // read the new state from then on.
        XSync(d, False);
    }

    void retitle(Window window, const std::string& title) {
        Display* d = display_.get();
        XChangeProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False),
                        XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()),
                        static_cast<int>(title.size()));
        XSync(d, False);
    }

    // The published list is left alone, so a listed id goes stale, which the first test relies on.
    void destroy(Window window) {
        XDestroyWindow(display_.get(), window);
        XSync(display_.get(), False);
    }

  private:
    std::unique_ptr<Display, DisplayCloser> display_;
};

// The callbacks only compare an id with the test's own, so no process with this number has to
// exist.
constexpr unsigned long other_pid = 4242;

TEST(X11PlayerWindows, KeepsThePlayersTitlesAndJudgesEachProcessOnce) {
    PrivateXServer server;
    if (server.name().empty()) {
        GTEST_SKIP() << "Xvfb could not be started";
    }
    FakeWindowManager manager(server.name());
    ASSERT_TRUE(manager.available());
    const auto own_pid = static_cast<unsigned long>(::getpid());
    const Window song = manager.add("  晴天 - 周杰伦 - 网易云音乐 ", own_pid);
    const Window terminal = manager.add("Shell - bash", other_pid);
    const Window legacy = manager.add("Other - X", own_pid, true);
    const Window untitled = manager.add("", own_pid);
    // A window that closed after the list was published: its errors are absorbed.
    const Window gone = manager.add("Gone - Away", own_pid);
    manager.publish({song, terminal, gone, untitled, legacy});
    manager.destroy(gone);

    std::map<unsigned long, int> judged;
    X11PlayerWindows windows(server.name(), [&judged, own_pid](unsigned long pid) {
        ++judged[pid];
        return pid == own_pid ? std::string("/home/u/.wine/drive_c/CloudMusic/cloudmusic.exe")
                              : std::string("/usr/bin/xterm");
    });
    // Of five listed windows two remain, in list order: the terminal fails on its path, one is
    // destroyed, one has no title. The spaces around the first title are trimmed.
    EXPECT_EQ(windows.player_titles(),
              (std::vector<std::string>{"晴天 - 周杰伦 - 网易云音乐", "Other - X"}));
    // Several windows share own_pid, yet it is looked up once.
    EXPECT_EQ(judged, (std::map<unsigned long, int>{{own_pid, 1}, {other_pid, 1}}));

    // Nothing changed: nothing is judged again.
    FakeMediaSessions no_sessions;
    // The window title is split at " - ": the first part is the song, the second the artist, and
    // the third is dropped.
    EXPECT_EQ(current_media_info(no_sessions, windows), (MediaInfo{"晴天", "周杰伦", 0, 0, true}));
    EXPECT_EQ(judged, (std::map<unsigned long, int>{{own_pid, 1}, {other_pid, 1}}));
}

// Reads the titles until they are `expected`, or gives up after a while.
std::vector<std::string> titles_until(X11PlayerWindows& windows,
                                      const std::vector<std::string>& expected) {
    // On a timeout the last titles read are returned, so the caller's comparison fails and shows
    // them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::string> titles = windows.player_titles();
    // Changes reach the reader over another connection and may arrive late, hence the repeated
    // reads.
    while (titles != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        titles = windows.player_titles();
    }
    return titles;
}

TEST(X11PlayerWindows, FollowsTitleAndClientListChangesAndJudgesOnlyNewWindows) {
    PrivateXServer server;
    if (server.name().empty()) {
        GTEST_SKIP() << "Xvfb could not be started";
    }
    FakeWindowManager manager(server.name());
    ASSERT_TRUE(manager.available());
    const auto own_pid = static_cast<unsigned long>(::getpid());
    const Window song = manager.add("One - A", own_pid);
    const Window terminal = manager.add("Shell", other_pid);
    manager.publish({song, terminal});
    int judged = 0;
    X11PlayerWindows windows(server.name(), [&judged, own_pid](unsigned long pid) {
        ++judged;
        return pid == own_pid ? std::string("/opt/netease/cloudmusic") : std::string("/bin/sh");
    });
    EXPECT_EQ(windows.player_titles(), (std::vector<std::string>{"One - A"}));
    EXPECT_EQ(judged, 2);

    manager.retitle(song, "Two - B");
    EXPECT_EQ(titles_until(windows, {"Two - B"}), (std::vector<std::string>{"Two - B"}));
    EXPECT_EQ(judged, 2) << "a new title of a known window judges nothing";

    const Window second = manager.add("Three - C", own_pid);
    manager.publish({second, song, terminal});
    // The new window has the same process id as song, yet the count rises from 2 to 3: a window
    // that appears later is judged anew.
    EXPECT_EQ(titles_until(windows, {"Three - C", "Two - B"}),
              (std::vector<std::string>{"Three - C", "Two - B"}));
    EXPECT_EQ(judged, 3) << "only the new window is judged";

    manager.publish({second, terminal});
    EXPECT_EQ(titles_until(windows, {"Three - C"}), (std::vector<std::string>{"Three - C"}));

    // Changes while resting are seen when the titles are asked for again.
    windows.rest();
    manager.retitle(second, "Four - D");
    manager.publish({song, second, terminal});
    // No polling here: the first read after rest() must already show both the new title and the
    // returned window.
    EXPECT_EQ(windows.player_titles(), (std::vector<std::string>{"Two - B", "Four - D"}));
}

// An unreachable display must neither throw nor crash, only give an empty list.
TEST(X11PlayerWindows, NoDisplayMeansNoTitles) {
    X11PlayerWindows windows(":987654");
    EXPECT_TRUE(windows.player_titles().empty());
}

TEST(ProcessExecutable, ResolvesOwnProcessAndNothingForAMissingOne) {
    const std::string own = process_executable(static_cast<unsigned long>(::getpid()));
    // Holds only while the test binary keeps this file name.
    EXPECT_TRUE(own.ends_with("/integration_tests")) << own;
    EXPECT_EQ(process_executable(0), "");
}

} // namespace
} // namespace capsulon
