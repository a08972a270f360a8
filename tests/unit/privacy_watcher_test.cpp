/*
 * Checks the polling that reports whether the microphone and the camera are in use. privacy_tick()
 * reads both, compares them with the last reading, which its caller keeps, and emits one event
 * when they differ. run_privacy_watcher() repeats this on a clock until it is asked to stop. The
 * loop runs on its own thread while the test moves a fake clock by hand.
 */
#include "fakes/fake_clock.h"
#include "fakes/recording_event_sink.h"
#include "status/privacy_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace capsulon {
namespace {

using std::chrono::milliseconds;

// The flags are atomic because the loop test sets them while the watcher's thread reads them. The
// list of reads has no such guard and is only looked at where the tick runs on the test's own
// thread.
struct SettableUsage final : CapabilityUsage {
    std::atomic<bool> microphone{false};
    std::atomic<bool> camera{false};
    std::vector<std::string> reads;
    bool microphone_in_use() override {
        reads.push_back("microphone");
        return microphone.load();
    }
    bool camera_in_use() override {
        reads.push_back("camera");
        return camera.load();
    }
};

const std::string neither = R"({"camera":false,"microphone":false})";

TEST(PrivacyTick, FirstReadingIsAlwaysSentMicrophoneReadFirst) {
    SettableUsage usage;
    RecordingEventSink sink;
    // Empty means nothing has been read yet, which makes the first tick send even when neither
    // device is in use.
    std::optional<PrivacyUsage> last;
    privacy_tick({usage, sink}, last);
    EXPECT_EQ(sink.events(), (std::vector<RecordedEvent>{{"privacy-usage", neither}}));
    EXPECT_EQ(usage.reads, (std::vector<std::string>{"microphone", "camera"}));
}

TEST(PrivacyTick, SendsOnlyChangesEachWithBothValues) {
    struct Step {
        bool microphone;
        bool camera;
        const char* sent; // nullptr: nothing sent
    };
    const std::vector<Step> steps{
        {false, false, R"({"camera":false,"microphone":false})"},
        {false, false, nullptr},
        {false, false, nullptr},
        {true, false, R"({"camera":false,"microphone":true})"},
        {true, false, nullptr},
        {true, true, R"({"camera":true,"microphone":true})"},
        {false, true, R"({"camera":true,"microphone":false})"},
        {false, false, R"({"camera":false,"microphone":false})"},
    };
    SettableUsage usage;
    RecordingEventSink sink;
    std::optional<PrivacyUsage> last;
    std::vector<RecordedEvent> expected;
    for (const Step& step : steps) {
        usage.microphone = step.microphone;
        usage.camera = step.camera;
        privacy_tick({usage, sink}, last);
        if (step.sent != nullptr) {
            expected.push_back({"privacy-usage", step.sent});
        }
        // The whole list is compared after each step, so an unwanted repeat fails at the step that
        // caused it.
        EXPECT_EQ(sink.events(), expected);
    }
}

TEST(PrivacyWatcherLoop, ReadsAtOnceThenEveryOnePointTwoSeconds) {
    FakeClock clock;
    SettableUsage usage;
    RecordingEventSink sink;
    const PrivacyDeps deps{usage, sink};
    // The loop borrows the clock, the usage and the sink, so it is declared after them and ends
    // before they are destroyed.
    std::jthread loop([&](std::stop_token stop) { run_privacy_watcher(deps, clock, stop); });

    // Once the loop sleeps its first tick is over; checking the sink without this wait would race
    // with the thread.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(sink.events(), (std::vector<RecordedEvent>{{"privacy-usage", neither}}));
    clock.advance(milliseconds(1200));
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(sink.size(), 1u);
    usage.camera = true;
    clock.advance(milliseconds(1199));
    EXPECT_EQ(sink.size(), 1u); // not read before its time
    clock.advance(milliseconds(1));
    ASSERT_TRUE(sink.wait_for_count(2, std::chrono::seconds(30)));
    ASSERT_TRUE(clock.wait_for_sleepers(1));

    // Stop is requested before the sleeper is released; the other way round, the loop could go
    // back to sleep with nobody left to wake it.
    loop.request_stop();
    clock.release_sleepers();
    loop.join();
    EXPECT_EQ(sink.events().back(),
              (RecordedEvent{"privacy-usage", R"({"camera":true,"microphone":false})"}));
    for (const Clock::Duration slept : clock.sleeps()) {
        EXPECT_EQ(slept, milliseconds(1200));
    }
}

} // namespace
} // namespace capsulon
