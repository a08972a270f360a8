// The network, microphone and camera backends on this machine.
#include "fakes/temp_folder.h"
#include "platform/linux/capability_usage_linux.h"
#include "platform/linux/network_state_gio.h"
#include "platform/linux/pulse_recording.h"
#include "platform/linux/video_device_scan.h"
#include "platform/linux/video_device_watch.h"
#include "private_pulse_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace capsulon {
namespace {

// The monitor is made once per process, so each reading runs in a child of its own.
// Exit code: 1 connected, 0 not, 77 when the child could not set up its network.
int network_reading_in_child(const char* monitor, bool without_network) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (without_network && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            ::_exit(77);
        }
        ::setenv("GIO_USE_NETWORK_MONITOR", monitor, 1);
        GioNetworkState network;
        ::_exit(network.connected() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(GioNetworkState, AvailableNetworkIsConnected) {
    // GIO's plain monitor always sees a network.
    EXPECT_EQ(network_reading_in_child("base", false), 1);
}

TEST(GioNetworkState, NoRouteIsNotConnected) {
    // A fresh network namespace has only a loopback device that is down.
    const int reading = network_reading_in_child("netlink", true);
    if (reading == 77) {
        GTEST_SKIP() << "cannot make a network namespace here";
    }
    EXPECT_EQ(reading, 0);
}

TEST(PulseRecording, NoSoundServerMeansNoMicrophoneUse) {
    const TempFolder folder;
    const std::string server = "unix:" + (folder.path() / "no-such-server").string();
    PulseRecordingWatch watch(server);
    EXPECT_FALSE(watch.recording_stream_exists());
    EXPECT_FALSE(watch.recording_stream_exists());
    LinuxCapabilityUsage usage({server, (folder.path() / "video").string()});
    EXPECT_FALSE(usage.microphone_in_use());
}

// Asks until the answer is `expected`, or gives up after a while.
bool recording_until(PulseRecordingWatch& watch, bool expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool answer = watch.recording_stream_exists();
    while (answer != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer = watch.recording_stream_exists();
    }
    return answer;
}

TEST(PulseRecording, OnlyARecordingFromAnInputDeviceIsMicrophoneUse) {
    const PrivatePulseServer server;
    PulseRecordingWatch watch(server.address());
    EXPECT_FALSE(watch.recording_stream_exists());
    // What a screen recorder does: record what the speakers play.
    const auto loopback = server.record_from("null.monitor");
    {
        const auto microphone = server.record_from("mic");
        EXPECT_TRUE(recording_until(watch, true));
        LinuxCapabilityUsage usage({server.address(), "/nonexistent/video"});
        EXPECT_TRUE(usage.microphone_in_use());
    }
    // The microphone's recording has ended; the server drops it soon after. The
    // recording of the speakers goes on and is no microphone.
    EXPECT_FALSE(recording_until(watch, false));
}

TEST(PulseRecording, OneConnectionIsKeptAndFollowsTheServersChanges) {
    const PrivatePulseServer server;
    PulseRecordingWatch watch(server.address());
    for (int pass = 0; pass < 5; ++pass) {
        EXPECT_FALSE(watch.recording_stream_exists());
    }
    EXPECT_EQ(server.clients_of("Capsulon"), 1u);
    {
        const auto microphone = server.record_from("mic");
        EXPECT_TRUE(recording_until(watch, true));
    }
    EXPECT_FALSE(recording_until(watch, false));
    EXPECT_EQ(server.clients_of("Capsulon"), 1u);
}

// An open file descriptor that closes with the scope.
class OpenFile {
  public:
    explicit OpenFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY)) {}
    ~OpenFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    bool is_open() const { return fd_ >= 0; }

  private:
    int fd_;
};

TEST(VideoDeviceScan, FindsAProcessHoldingADeviceOpenAndNothingOnceItIsClosed) {
    const TempFolder folder;
    const std::string prefix = (folder.path() / "video").string();
    std::ofstream(folder.path() / "video0") << "camera";
    std::ofstream(folder.path() / "audio0") << "not a camera";

    EXPECT_FALSE(video_device_held_open(prefix));
    {
        const OpenFile other(folder.path() / "audio0");
        ASSERT_TRUE(other.is_open());
        EXPECT_FALSE(video_device_held_open(prefix));
    }
    {
        const OpenFile camera(folder.path() / "video0");
        ASSERT_TRUE(camera.is_open());
        EXPECT_TRUE(video_device_held_open(prefix));
        LinuxCapabilityUsage usage({"unix:/nonexistent", prefix});
        EXPECT_TRUE(usage.camera_in_use());
    }
    EXPECT_FALSE(video_device_held_open(prefix));
}

TEST(VideoDeviceScan, NoDeviceOrNoProcessListAnswersFalse) {
    const TempFolder folder;
    EXPECT_FALSE(video_device_held_open((folder.path() / "video").string()));
    EXPECT_FALSE(video_device_held_open((folder.path() / "missing" / "video").string()));

    std::ofstream(folder.path() / "video0") << "camera";
    const OpenFile camera(folder.path() / "video0");
    ASSERT_TRUE(camera.is_open());
    EXPECT_FALSE(
        video_device_held_open((folder.path() / "video").string(), folder.path() / "proc"));
}

TEST(VideoDeviceWatch, SeesDevicesOpenedClosedAddedAndRemoved) {
    const TempFolder folder;
    std::ofstream(folder.path() / "video0") << "camera";
    VideoDeviceWatch watch((folder.path() / "video").string());
    EXPECT_TRUE(watch.changed_since_last_look()) << "the first look";
    EXPECT_FALSE(watch.changed_since_last_look()) << "nothing happened";

    std::optional<OpenFile> camera;
    camera.emplace(folder.path() / "video0");
    EXPECT_TRUE(watch.changed_since_last_look()) << "opened";
    EXPECT_FALSE(watch.changed_since_last_look());
    camera.reset();
    EXPECT_TRUE(watch.changed_since_last_look()) << "closed";

    // Opened and closed again between two looks.
    { const OpenFile brief(folder.path() / "video0"); }
    EXPECT_TRUE(watch.changed_since_last_look()) << "opened and closed";
    EXPECT_FALSE(watch.changed_since_last_look());

    std::ofstream(folder.path() / "audio0") << "not a camera";
    { const OpenFile other(folder.path() / "audio0"); }
    EXPECT_FALSE(watch.changed_since_last_look()) << "another kind of device";

    std::ofstream(folder.path() / "video1") << "second camera";
    EXPECT_TRUE(watch.changed_since_last_look()) << "added";
    { const OpenFile second(folder.path() / "video1"); }
    EXPECT_TRUE(watch.changed_since_last_look()) << "the added one opened";
    std::filesystem::remove(folder.path() / "video1");
    EXPECT_TRUE(watch.changed_since_last_look()) << "removed";
    EXPECT_FALSE(watch.changed_since_last_look());
}

TEST(VideoDeviceWatch, AFolderThatCannotBeWatchedMeansLookingEveryTime) {
    const TempFolder folder;
    VideoDeviceWatch watch((folder.path() / "missing" / "video").string());
    EXPECT_TRUE(watch.changed_since_last_look());
    EXPECT_TRUE(watch.changed_since_last_look());
}

TEST(LinuxCapabilityUsage, EachPassAnswersForTheCameraAsItIsThen) {
    const TempFolder folder;
    const std::string server = "unix:" + (folder.path() / "no-such-server").string();
    std::ofstream(folder.path() / "video0") << "camera";
    std::optional<OpenFile> camera;
    camera.emplace(folder.path() / "video0");
    ASSERT_TRUE(camera->is_open());

    // Held open before the watcher starts: the first reading is exact.
    LinuxCapabilityUsage usage({server, (folder.path() / "video").string()});
    EXPECT_TRUE(usage.camera_in_use());
    EXPECT_TRUE(usage.camera_in_use());
    camera.reset();
    EXPECT_FALSE(usage.camera_in_use());
    EXPECT_FALSE(usage.camera_in_use());

    // Opened and closed between two passes: not in use at the pass.
    { const OpenFile brief(folder.path() / "video0"); }
    EXPECT_FALSE(usage.camera_in_use());

    // A device that appears and is held open is found at the next pass.
    std::ofstream(folder.path() / "video1") << "camera";
    const OpenFile second(folder.path() / "video1");
    EXPECT_TRUE(usage.camera_in_use());
}

} // namespace
} // namespace capsulon
