#include "integration/gtk_display.h"
#include "links/clipboard_watcher.h"
#include "platform/linux/clipboard_reader_gtk.h"
#include "platform/linux/ui_thread.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

namespace capsulon {
namespace {

using namespace std::chrono_literals;

class GtkClipboard : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::optional<std::string> reason = gtk_display_unavailable()) {
            GTEST_SKIP() << *reason;
        }
        linux_host::mark_ui_thread();
    }

    // A selection of this test process's own: CLIPBOARD is shared by every test
    // that runs on the display at the same time.
    static std::string test_selection() {
        return "CAPSULON_TEST_SELECTION_" + std::to_string(::getpid());
    }
    static ::GtkClipboard* test_clipboard() {
        return gtk_clipboard_get(gdk_atom_intern(test_selection().c_str(), FALSE));
    }

    // Reads on a worker while this (the UI) thread runs the main loop, as in the program.
    static std::optional<std::string> read_from_worker(linux_host::GtkClipboardReader& reader) {
        std::atomic<bool> done = false;
        std::optional<std::string> result;
        std::thread worker([&] {
            result = read_clipboard_text(reader);
            done = true;
        });
        pump_main_loop_until([&] { return done.load(); });
        worker.join();
        return result;
    }

    // The watcher reads once it has seen the owner change, as the program does;
    // a read begun before that would count as stale.
    static void set_and_wait_for_owner_change(const linux_host::GtkClipboardReader& reader,
                                              const std::string& text) {
        const std::optional<std::uint64_t> before = reader.change_count();
        gtk_clipboard_set_text(test_clipboard(), text.c_str(), -1);
        if (!before) {
            return; // no owner notifications on this display: every read is fresh
        }
        pump_main_loop_until([&] { return reader.change_count() != before; });
    }
};

TEST_F(GtkClipboard, AWorkerReadsTheTextThroughTheMainLoop) {
    linux_host::GtkClipboardReader reader(10s, test_selection());
    set_and_wait_for_owner_change(reader, "  复制了 https://example.com/s/Ab1?x=1  \n");
    EXPECT_EQ(read_from_worker(reader), "复制了 https://example.com/s/Ab1?x=1");

    set_and_wait_for_owner_change(reader, "second");
    EXPECT_EQ(read_from_worker(reader), "second");
}

TEST_F(GtkClipboard, AStalledMainLoopCostsOnePollNotAHang) {
    linux_host::GtkClipboardReader reader(200ms, test_selection());
    gtk_clipboard_set_text(test_clipboard(), "x", -1);
    // Nobody runs the main loop: the worker gives up after its time-out.
    auto answer = std::async(std::launch::async, [&] { return reader.read_text(); });
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(answer.get(), std::nullopt);
    // Let the request that was left behind finish, so it cannot reach a later test.
    const auto until = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < until) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(2ms);
    }
}

TEST_F(GtkClipboard, EveryCopyRaisesTheChangeCountEvenByTheSameOwner) {
    linux_host::GtkClipboardReader reader(10s, test_selection());
    const std::optional<std::uint64_t> start = reader.change_count();
    ASSERT_TRUE(start.has_value()) << "the display sends selection-owner notices";

    gtk_clipboard_set_text(test_clipboard(), "first", -1);
    ASSERT_TRUE(pump_main_loop_until([&] { return reader.change_count() > start; }));
    EXPECT_EQ(read_from_worker(reader), "first");

    // Reading, and time passing, change nothing.
    const std::optional<std::uint64_t> after_first = reader.change_count();
    const auto quiet_until = std::chrono::steady_clock::now() + 300ms;
    pump_main_loop_until([&] { return std::chrono::steady_clock::now() > quiet_until; });
    EXPECT_EQ(reader.change_count(), after_first);

    // This process owns the selection already and sets new text: still counted.
    gtk_clipboard_set_text(test_clipboard(), "second", -1);
    ASSERT_TRUE(pump_main_loop_until([&] { return reader.change_count() > after_first; }));
    EXPECT_EQ(read_from_worker(reader), "second");
}

// A program that takes the selection and then never answers a request: its own
// display connection, whose events nobody reads.
class FrozenSelectionOwner {
  public:
    explicit FrozenSelectionOwner(const std::string& selection) : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) {
            return;
        }
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, XInternAtom(display_, selection.c_str(), False), window_,
                           CurrentTime);
        XSync(display_, False);
    }
    ~FrozenSelectionOwner() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    FrozenSelectionOwner(const FrozenSelectionOwner&) = delete;
    FrozenSelectionOwner& operator=(const FrozenSelectionOwner&) = delete;
    bool ok() const { return display_ != nullptr; }

  private:
    Display* display_;
    Window window_ = 0;
};

TEST_F(GtkClipboard, ACopyAfterAFrozenOwnerIsReadAtTheNextPoll) {
    linux_host::GtkClipboardReader reader(300ms, test_selection());
    const std::optional<std::uint64_t> start = reader.change_count();
    ASSERT_TRUE(start.has_value()) << "the display sends selection-owner notices";
    // The request for owner notices must reach the X server before the other program
    // takes the selection, or its change goes unseen.
    gdk_display_sync(gdk_display_get_default());

    FrozenSelectionOwner frozen(test_selection());
    ASSERT_TRUE(frozen.ok());
    ASSERT_TRUE(pump_main_loop_until([&] { return reader.change_count() > start; }));
    // The frozen owner costs the poll that asks it, and only that one.
    EXPECT_EQ(read_from_worker(reader), std::nullopt);

    // A live program copies next: the following poll reads its text, although
    // the request to the frozen owner is still waiting for an answer.
    set_and_wait_for_owner_change(reader, "https://example.com/after-frozen");
    EXPECT_EQ(read_from_worker(reader), "https://example.com/after-frozen");
}

} // namespace
} // namespace capsulon
