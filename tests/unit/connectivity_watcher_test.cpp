/*
 * Checks how connectivity readings become notices, first one pass at a time and then in the
 * running loop. The fixture scripts what the network and Bluetooth fakes answer, takes a first
 * reading as the baseline, and then calls connectivity_tick with the same state, which carries the
 * online flag, the offline count and the known devices from pass to pass. Notices are collected as
 * plain texts, so their order can be compared. The loop test runs the watcher on its own thread
 * against a fake clock and moves on only when that thread is asleep.
 */
#include "app/app_state.h"
#include "fakes/fake_clock.h"
#include "fakes/recording_event_sink.h"
#include "status/connectivity_watcher.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace capsulon {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Names = std::set<std::string>;

// Answers from a script; the last answer repeats once the script runs out.
struct ScriptedNetwork final : NetworkState {
    // Must hold at least one answer, since front() on an empty deque is undefined. For {true,
    // false} the calls give true, false, false and so on.
    std::deque<bool> answers{true};
    bool connected() override {
        const bool answer = answers.front();
        if (answers.size() > 1) {
            answers.pop_front();
        }
        return answer;
    }
};

struct ScriptedBluetooth final : BluetoothDevices {
    // Two kinds of nothing: an empty set is a good reading with no device connected, while an
    // empty optional means the list could not be read.
    std::deque<std::optional<Names>> answers{Names{}};
    std::optional<Names> connected_names() override {
        auto answer = answers.front();
        if (answers.size() > 1) {
            answers.pop_front();
        }
        return answer;
    }
};

class ConnectivityTick : public ::testing::Test {
  protected:
    ConnectivityDeps deps() {
        return {network, bluetooth, [this](const std::string& text) { shown.push_back(text); }};
    }

    // The first reading, then one pass per remaining scripted answer pair.
    void start(bool online, std::optional<Names> devices = Names{}) {
        // Replaces the script instead of adding to it, so an answer left from an earlier step
        // cannot slip into this one.
        network.answers = {online};
        bluetooth.answers = {std::move(devices)};
        // Overwrites the whole state, which lets one test start over several times. shown is not
        // touched here, so a test that starts over clears it itself.
        state = connectivity_first_reading(deps());
    }
    void pass(bool online, std::optional<Names> devices) {
        network.answers = {online};
        bluetooth.answers = {std::move(devices)};
        connectivity_tick(deps(), state);
    }
    // Repeats the devices already known, so Bluetooth adds no notice and only the network reading
    // matters. Without a known set it reports no devices.
    void pass(bool online) { pass(online, state.known_devices.value_or(Names{})); }

    ScriptedNetwork network;
    ScriptedBluetooth bluetooth;
    ConnectivityState state;
    std::vector<std::string> shown;
};

TEST_F(ConnectivityTick, FirstReadingsShowNothing) {
    start(false, Names{"Headset"});
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(state.online);
    EXPECT_EQ(state.failures, 0u);
    EXPECT_EQ(state.known_devices, Names{"Headset"});
}

TEST_F(ConnectivityTick, NetworkReadingsFollowTheStateMachine) {
    struct Case {
        const char* name;
        bool first;
        std::vector<bool> readings;
        std::vector<std::string> expected;
    };
    // A loss is told at the third offline reading in a row, and only once. In the second case the
    // count goes 1, 2, 0, 1, 2, 0 and never gets to 3. A return is told at the first online
    // reading, but only if the state was offline: after a loss that was announced, or after an
    // offline start.
    const std::vector<Case> cases{
        {"one offline reading", true, {false, true}, {}},
        {"two offline readings", true, {false, false, true, false, false, true}, {}},
        {"third offline reading", true, {false, false, false}, {"网络已断开"}},
        {"further offline readings", true, {false, false, false, false, false}, {"网络已断开"}},
        {"loss then return", true, {false, false, false, true}, {"网络已断开", "网络已连接"}},
        {"return resets the count",
         true,
         {false, false, false, true, false, false, true},
         {"网络已断开", "网络已连接"}},
        {"starting offline", false, {false, false, false, false, true}, {"网络已连接"}},
        {"starting offline, back, lost again",
         false,
         {true, false, false, false},
         {"网络已连接", "网络已断开"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        start(c.first);
        for (const bool reading : c.readings) {
            pass(reading);
        }
        EXPECT_EQ(shown, c.expected);
    }
}

TEST_F(ConnectivityTick, OfflineCountSaturatesInsteadOfWrapping) {
    start(true);
    state.online = false;
    // Set by hand, since counting this far takes billions of passes. The first pass brings the
    // count to 4294967295, the largest 32-bit value, and the second must leave it there instead of
    // wrapping to 0.
    state.failures = 4'294'967'294u;
    pass(false);
    pass(false);
    EXPECT_EQ(state.failures, 4'294'967'295u);
    EXPECT_TRUE(shown.empty());
    pass(true);
    EXPECT_EQ(shown, std::vector<std::string>{"网络已连接"});
    EXPECT_EQ(state.failures, 0u);
}

TEST_F(ConnectivityTick, TwoNewDevicesGiveOneNoticeNamingOneOfThem) {
    start(true, Names{"Mouse"});
    pass(true, Names{"Mouse", "Headset", "Keyboard"});
    ASSERT_EQ(shown.size(), 1u);
    // Either name will do, because the test does not fix which of the two new devices is picked.
    // One pass gives at most one connected notice, yet both devices join the known set.
    EXPECT_TRUE(shown[0] == "蓝牙已连接: Headset" || shown[0] == "蓝牙已连接: Keyboard")
        << shown[0];
    pass(true, Names{"Mouse", "Headset", "Keyboard"});
    EXPECT_EQ(shown.size(), 1u); // the other one is never announced
}

TEST_F(ConnectivityTick, TwoDevicesGoneGiveOneNotice) {
    start(true, Names{"Headset", "Keyboard", "Mouse"});
    pass(true, Names{"Mouse"});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0] == "蓝牙已断开: Headset" || shown[0] == "蓝牙已断开: Keyboard")
        << shown[0];
}

TEST_F(ConnectivityTick, RenamedDeviceIsConnectedThenDisconnected) {
    start(true, Names{"WH-1000XM4"});
    pass(true, Names{"My headphones"});
    // A device is known by its name alone, so a new name looks like one device arriving and
    // another leaving. One pass may therefore give one notice of each sort.
    EXPECT_EQ(shown,
              (std::vector<std::string>{"蓝牙已连接: My headphones", "蓝牙已断开: WH-1000XM4"}));
    EXPECT_EQ(state.known_devices, Names{"My headphones"});
}

TEST_F(ConnectivityTick, NamesCompareAsExactTexts) {
    start(true, Names{"headset"});
    pass(true, Names{"Headset"});
    EXPECT_EQ(shown, (std::vector<std::string>{"蓝牙已连接: Headset", "蓝牙已断开: headset"}));
}

TEST_F(ConnectivityTick, OnePassShowsNetworkThenConnectedThenDisconnected) {
    start(false, Names{"Old"});
    pass(true, Names{"New"});
    EXPECT_EQ(shown,
              (std::vector<std::string>{"网络已连接", "蓝牙已连接: New", "蓝牙已断开: Old"}));
}

TEST_F(ConnectivityTick, UnreadableListKeepsTheKnownSetAndShowsNothing) {
    start(true, Names{"Headset"});
    // If an unreadable list were taken as an empty one, this pass would announce a disconnection
    // and the next good reading a connection, though nothing had changed.
    pass(true, std::nullopt);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(state.known_devices, Names{"Headset"});
    pass(true, Names{"Headset"});
    EXPECT_TRUE(shown.empty());
    pass(true, Names{});
    EXPECT_EQ(shown, std::vector<std::string>{"蓝牙已断开: Headset"});
}

TEST_F(ConnectivityTick, UnreadableFirstListTakesTheFirstGoodListSilently) {
    start(true, std::nullopt);
    pass(true, std::nullopt);
    // There was no set to compare with until now, so this list becomes the baseline and Headset is
    // not announced. Mouse, in the next pass, is the first real change.
    pass(true, Names{"Headset"});
    EXPECT_TRUE(shown.empty());
    pass(true, Names{"Headset", "Mouse"});
    EXPECT_EQ(shown, std::vector<std::string>{"蓝牙已连接: Mouse"});
}

TEST_F(ConnectivityTick, TheNetworkIsReadBeforeTheNoticeAndTheDevicesAfterIt) {
    start(false);
    std::vector<std::string> order;
    // Writes its reads into the same log as the notices, which shows their order. It matters
    // because showing a notice can sleep, as the loop test shows, so devices read afterwards are
    // current.
    struct LoggingBluetooth final : BluetoothDevices {
        std::vector<std::string>& order;
        explicit LoggingBluetooth(std::vector<std::string>& log) : order(log) {}
        std::optional<Names> connected_names() override {
            order.push_back("bluetooth read");
            return Names{};
        }
    } logging_bluetooth(order);
    network.answers = {true};
    const ConnectivityDeps logging{network, logging_bluetooth,
                                   [&](const std::string& text) { order.push_back(text); }};
    connectivity_tick(logging, state);
    EXPECT_EQ(order, (std::vector<std::string>{"网络已连接", "bluetooth read"}));
}

// The loop in virtual time, with the real notice sequence.
TEST(ConnectivityWatcherLoop, ReadsAfterTwoSecondsThenEveryEightAndShowsNotices) {
    FakeClock clock;
    AppState state;
    RecordingEventSink sink;
    NoticeQueue queue;
    ScriptedNetwork network;
    ScriptedBluetooth bluetooth;
    // The first answer is the baseline and the three offline ones bring the count to the notice.
    // The last answer then repeats for later passes.
    network.answers = {true, false, false, false};
    bluetooth.answers = {Names{}};
    const ConnectivityDeps deps{
        network, bluetooth,
        notice_shower({sink, state.hover_locked, state.capsule_expanded, clock, queue})};

    std::jthread loop([&](std::stop_token stop) { run_connectivity_watcher(deps, clock, stop); });
    // Runs before the thread's own destructor, also when an ASSERT leaves the test early. Without
    // it the join would wait for a thread asleep on a clock that nobody moves.
    struct ReleaseAtExit {
        FakeClock& clock;
        std::jthread& loop;
        ~ReleaseAtExit() {
            // The stop comes first, so that the woken thread finds it already set and does not go
            // back to sleep.
            loop.request_stop();
            clock.release_sleepers();
        }
    } release_at_exit{clock, loop};

    ASSERT_TRUE(clock.wait_for_sleepers(1)); // the first 2 s
    for (int pass = 0; pass < 3; ++pass) {
        clock.advance_to_next_wake();
        // Waiting until the thread sleeps again means its pass is over, so the sink can be read
        // without racing it.
        ASSERT_TRUE(clock.wait_for_sleepers(1));
    }
    // First reading, two offline passes: nothing shown, sleeping 8 s again.
    EXPECT_EQ(sink.size(), 0u);
    clock.advance_to_next_wake();
    ASSERT_TRUE(clock.wait_for_sleepers(1)); // inside the notice
    EXPECT_EQ(sink.events(), (std::vector<RecordedEvent>{{"set-expand", "true"},
                                                         {"show-notice", "\"网络已断开\""}}));
    clock.advance_to_next_wake();
    ASSERT_TRUE(clock.wait_for_sleepers(1)); // next 8 s
    // Two more events follow the first two once the 3.5 s sleep has ended.
    EXPECT_EQ(sink.size(), 4u);
    // The notice sleeps on the watcher's own thread, so its 3.5 s come between two waits of 8 s
    // and delay the next reading.
    EXPECT_EQ(clock.sleeps(),
              (std::vector<Clock::Duration>{seconds(2), seconds(8), seconds(8), seconds(8),
                                            milliseconds(3500), seconds(8)}));
}

} // namespace
} // namespace capsulon
