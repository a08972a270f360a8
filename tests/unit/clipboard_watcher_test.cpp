#include "app/app_state.h"
#include "app/json.h"
#include "fakes/fake_clipboard_reader.h"
#include "fakes/fake_clock.h"
#include "fakes/recording_event_sink.h"
#include "links/clipboard_watcher.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace capsulon {
namespace {

using Urls = std::vector<std::string>;

class ClipboardWatcher : public ::testing::Test {
  protected:
    ClipboardWatcher() {
        state.clipboard_enabled->store(true);
        state.shortcut_key->set("Alt+O");
    }
    ~ClipboardWatcher() override {
        clock.release_sleepers();
        for (auto& thread : threads)
            thread.join();
    }

    ClipboardWatcherDeps deps() {
        return {clipboard, state.clipboard_enabled, state.pending_urls, state.shortcut_key,
                NoticeDeps{sink, state.hover_locked, state.capsule_expanded, clock, queue}};
    }

    // One poll on a thread of its own; the test sees it in its notice sleep
    // (virtual time) or finished.
    void tick_on_thread() {
        threads.emplace_back([this] { clipboard_watcher_tick(deps(), watcher); });
    }
    void finish() {
        clock.release_sleepers();
        for (auto& thread : threads)
            thread.join();
        threads.clear();
    }
    // A poll that must not show a notice: it returns without sleeping.
    void quiet_tick() { clipboard_watcher_tick(deps(), watcher); }

    AppState state;
    FakeClipboardReader clipboard;
    RecordingEventSink sink;
    FakeClock clock;
    NoticeQueue queue;
    ClipboardWatcherState watcher;
    std::vector<std::thread> threads;
};

TEST_F(ClipboardWatcher, OneAddressIsSentThenNoticedWithTheKey) {
    state.shortcut_key->set("Ctrl+Shift+L");
    clipboard.set_text("  看看 https://a.com/x。\n");
    tick_on_thread();
    ASSERT_TRUE(clock.wait_for_sleepers(1));

    // The event goes out before the notice sequence begins.
    EXPECT_EQ(sink.events(), (std::vector<RecordedEvent>{
                                 {"clipboard-urls", R"(["https://a.com/x。"])"},
                                 {"set-expand", "true"},
                                 {"show-notice", R"("已复制链接，按 Ctrl+Shift+L 或点击打开")"}}));
    EXPECT_EQ(state.pending_urls->get(), (Urls{"https://a.com/x。"}));

    clock.advance(notice_duration);
    finish();
    EXPECT_EQ(sink.names(), (std::vector<std::string>{"clipboard-urls", "set-expand", "show-notice",
                                                      "set-expand", "notice-timeout"}));
}

TEST_F(ClipboardWatcher, SeveralAddressesAreCounted) {
    clipboard.set_text("https://a.com/1 https://b.com/2, https://c.com/3.");
    tick_on_thread();
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    const auto events = sink.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0],
              (RecordedEvent{"clipboard-urls",
                             R"(["https://a.com/1","https://b.com/2","https://c.com/3"])"}));
    EXPECT_EQ(events[2], (RecordedEvent{"show-notice", R"("检测到 3 个链接，点击查看")"}));
    EXPECT_EQ(state.pending_urls->get().size(), 3u);
}

TEST_F(ClipboardWatcher, ACopiedLogKeepsItsFirstAddressesAndNoticesTheTrueCount) {
    const std::size_t count = max_pending_urls + 700;
    std::string log;
    for (std::size_t i = 0; i < count; ++i) {
        log += "GET https://example.com/item/" + std::to_string(i) + " 200\n";
    }
    clipboard.set_text(log);
    tick_on_thread();
    ASSERT_TRUE(clock.wait_for_sleepers(1));

    const auto events = sink.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[2], (RecordedEvent{"show-notice", "\"检测到 " + std::to_string(count) +
                                                           " 个链接，点击查看\""}));
    const Urls pending = state.pending_urls->get();
    ASSERT_EQ(pending.size(), max_pending_urls);
    EXPECT_EQ(pending.front(), "https://example.com/item/0");
    EXPECT_EQ(pending.back(), "https://example.com/item/" + std::to_string(max_pending_urls - 1));
    EXPECT_EQ(events[0].name, "clipboard-urls");
    EXPECT_EQ(events[0].payload_json, to_json_text(Json(pending)));
}

TEST_F(ClipboardWatcher, TurnedOffItDoesNotTouchTheClipboard) {
    state.clipboard_enabled->store(false);
    clipboard.set_text("https://a.com/x");
    quiet_tick();
    EXPECT_EQ(clipboard.reads(), 0u);
    EXPECT_EQ(sink.size(), 0u);

    // Text copied while it was off is noticed once it is on again.
    state.clipboard_enabled->store(true);
    tick_on_thread();
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(sink.names().front(), "clipboard-urls");
}

TEST_F(ClipboardWatcher, TheSameTextIsNoticedOnce) {
    clipboard.set_text("https://a.com/x");
    tick_on_thread();
    finish();
    sink.clear();

    // Unchanged but for the white space that reading trims.
    clipboard.set_text("https://a.com/x \n");
    quiet_tick();
    EXPECT_EQ(sink.size(), 0u);
    EXPECT_EQ(clipboard.reads(), 2u);
}

TEST_F(ClipboardWatcher, TextWithoutAddressesKeepsThePreviousOnes) {
    clipboard.set_text("https://a.com/x");
    tick_on_thread();
    finish();
    sink.clear();

    clipboard.set_text("just words, ftp://x.com and HTTP://LOUD.COM");
    quiet_tick();
    EXPECT_EQ(sink.size(), 0u);
    EXPECT_EQ(state.pending_urls->get(), (Urls{"https://a.com/x"}));

    // The address text again differs from the last text seen, so it is noticed again.
    clipboard.set_text("https://a.com/x");
    tick_on_thread();
    finish();
    ASSERT_FALSE(sink.names().empty());
    EXPECT_EQ(sink.names().front(), "clipboard-urls");
}

TEST_F(ClipboardWatcher, AnUnreadableClipboardIsTriedAgain) {
    clipboard.set_text(std::nullopt);
    quiet_tick();
    EXPECT_EQ(sink.size(), 0u);
    clipboard.set_text("https://a.com/x");
    tick_on_thread();
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(state.pending_urls->get(), (Urls{"https://a.com/x"}));
}

TEST_F(ClipboardWatcher, AnUnchangedClipboardIsNotReadAgainUntilItChanges) {
    clipboard.count_changes();
    clipboard.set_text("https://a.com/x");
    tick_on_thread(); // the first poll always reads
    finish();
    EXPECT_EQ(clipboard.reads(), 1u);
    sink.clear();

    quiet_tick();
    quiet_tick();
    EXPECT_EQ(clipboard.reads(), 1u);

    // A new copy after the quiet polls is read and announced at the next poll.
    clipboard.set_text("https://b.com/y");
    tick_on_thread();
    finish();
    EXPECT_EQ(clipboard.reads(), 2u);
    EXPECT_EQ(state.pending_urls->get(), (Urls{"https://b.com/y"}));
    ASSERT_FALSE(sink.names().empty());
    EXPECT_EQ(sink.names().front(), "clipboard-urls");

    // The same text copied again is read (the owner set it anew) but not announced.
    sink.clear();
    clipboard.set_text("https://b.com/y");
    quiet_tick();
    EXPECT_EQ(clipboard.reads(), 3u);
    EXPECT_EQ(sink.size(), 0u);
}

TEST_F(ClipboardWatcher, ChangesWhileTurnedOffOrUnreadableAreReadLater) {
    clipboard.count_changes();
    state.clipboard_enabled->store(false);
    clipboard.set_text("https://a.com/x");
    quiet_tick();
    EXPECT_EQ(clipboard.reads(), 0u);

    // Turned on: the copy made while off is read.
    state.clipboard_enabled->store(true);
    tick_on_thread();
    finish();
    EXPECT_EQ(state.pending_urls->get(), (Urls{"https://a.com/x"}));

    // A change whose read fails is read again at every poll until a read succeeds.
    clipboard.set_text(std::nullopt);
    const std::size_t before = clipboard.reads();
    quiet_tick();
    quiet_tick();
    EXPECT_EQ(clipboard.reads(), before + 2);
}

TEST_F(ClipboardWatcher, TheLoopPollsEveryOnePointTwoSecondsUntilStopped) {
    clipboard.set_text("no address");
    std::stop_source stop;
    std::thread loop([&] { run_clipboard_watcher(deps(), clock, stop.get_token()); });

    // Nothing is read before the first 1.2 s have passed.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(clipboard.reads(), 0u);
    clock.advance(clipboard_poll_interval);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(clipboard.reads(), 1u);

    clipboard.set_text("https://a.com/x");
    clock.advance(clipboard_poll_interval);
    ASSERT_TRUE(sink.wait_for_count(3, std::chrono::seconds(30)));
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // In the notice: 3.5 s of virtual time, then the next 1.2 s poll interval.
    clock.advance(notice_duration);
    ASSERT_TRUE(sink.wait_for_count(5, std::chrono::seconds(30)));
    ASSERT_TRUE(clock.wait_for_sleepers(1)); // the next poll interval has begun

    stop.request_stop();
    clock.release_sleepers();
    loop.join();
    const auto sleeps = clock.sleeps();
    ASSERT_GE(sleeps.size(), 4u);
    EXPECT_EQ(sleeps[0], clipboard_poll_interval);
    EXPECT_EQ(sleeps[1], clipboard_poll_interval);
    EXPECT_EQ(sleeps[2], notice_duration);
    EXPECT_EQ(sleeps[3], clipboard_poll_interval);
}

TEST(ClipboardNoticeText, NamesTheKeyOrTheCount) {
    EXPECT_EQ(clipboard_notice_text(1, "Alt+O"), "已复制链接，按 Alt+O 或点击打开");
    EXPECT_EQ(clipboard_notice_text(2, "Alt+O"), "检测到 2 个链接，点击查看");
    EXPECT_EQ(clipboard_notice_text(12, "F9"), "检测到 12 个链接，点击查看");
}

} // namespace
} // namespace capsulon
