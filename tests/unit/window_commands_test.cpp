/*
 * Runs the window commands against fakes and reads back what they asked for. Direct moves and
 * resizes end up in a call list on the window, animations are stored by the animator instead of
 * being played, and events go to a recording sink, while flags and settings live in the shared
 * AppState. Since nothing is really moved, a test that needs a window to have reached its target
 * sets the rectangle by hand before the next command. The context menu tests keep the menu's
 * callback until they close it, and use a fake clock for the delayed opening of the settings.
 */
#include "app/app_state.h"
#include "fakes/fake_clock.h"
#include "fakes/recording_event_sink.h"
#include "window/window_commands.h"
#include "window/window_geometry.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace capsulon {
namespace {

using std::chrono::milliseconds;

// The numbers are x and y for "position" and "bounds", width and height for "size". A "bounds"
// entry does not record the size.
struct WindowCall {
    std::string what;
    double a = 0;
    double b = 0;
    bool operator==(const WindowCall&) const = default;
};

// The setters log their arguments and leave rect alone, so two commands in a row both start from
// the rectangle the test set. The default is centred on a 1920 wide screen: (1920 − 340) / 2 =
// 790.
struct CapsuleWindow final : WindowHandle {
    // Resetting this plays a window whose position cannot be read.
    std::optional<LogicalRect> rect = LogicalRect{790, 0, 340, 84};
    std::optional<double> scale = 1.0;
    std::vector<WindowCall> calls;

    std::string label() const override { return "main"; }
    std::optional<double> scale_factor() const override { return scale; }
    std::optional<LogicalRect> bounds() const override { return rect; }
    void set_position(double x, double y) override { calls.push_back({"position", x, y}); }
    void set_size(double width, double height) override {
        calls.push_back({"size", width, height});
    }
    void set_bounds(const LogicalRect& next) override {
        calls.push_back({"bounds", next.x, next.y});
    }
    void show() override {}
    void focus() override {}
};

struct AnimationLog final : WindowAnimator {
    std::vector<Animation> runs;
    // The answer resizing() gives; a test sets it to pretend that a resize is under way.
    bool sizing = false;
    void run(Animation animation) override { runs.push_back(std::move(animation)); }
    bool resizing() const override { return sizing; }
};

class WindowCommandsTest : public ::testing::Test {
  protected:
    AppState state;
    CapsuleWindow window;
    AnimationLog animator;
    RecordingEventSink sink;
};

// Both drags start from 100, 20 because the fake does not move: the second gives 100 − 15 = 85 and
// 20 + 7 = 27. A drag by zero still has to reach the window as a position call.
TEST_F(WindowCommandsTest, DragMoveShiftsTheWindowEvenByNothing) {
    window.rect = LogicalRect{100, 20, 340, 84};
    drag_move(window, 0, 0);
    drag_move(window, -15, 7);
    EXPECT_EQ(window.calls, (std::vector<WindowCall>{{"position", 100, 20}, {"position", 85, 27}}));
}

TEST_F(WindowCommandsTest, EndDragSlidesHomeUnlessAPanelIsOpen) {
    window.rect = LogicalRect{400, 250, 340, 84};
    state.home_x = 790;

    // Each panel flag is lowered again before the next pass, so each one alone is shown to hold
    // back the slide, and both are down for the drag that follows the loop.
    for (const Flag& panel : {state.agent_expanded, state.music_expanded}) {
        state.dragging->store(true);
        panel->store(true);
        end_drag(window, state, animator);
        EXPECT_FALSE(state.dragging->load());
        EXPECT_TRUE(animator.runs.empty());
        panel->store(false);
    }

    state.dragging->store(true);
    end_drag(window, state, animator);
    EXPECT_FALSE(state.dragging->load());
    ASSERT_EQ(animator.runs.size(), 1u);
    // Refers into animator.runs, so it stays valid only while no further animation is logged.
    const Tween& slide = animator.runs[0].tweens.at(0);
    EXPECT_EQ(slide.kind, TweenKind::position);
    EXPECT_EQ(slide.from.x, 400);
    EXPECT_EQ(slide.to.x, 790);
    EXPECT_EQ(slide.to.y, 0);
}

// A slide needs a starting point, and without bounds there is none. The dragging flag must still
// be cleared, or the state would go on claiming a drag that has ended.
TEST_F(WindowCommandsTest, EndDragWithoutAReadablePositionOnlyClearsDragging) {
    window.rect.reset();
    state.dragging->store(true);
    end_drag(window, state, animator);
    EXPECT_FALSE(state.dragging->load());
    EXPECT_TRUE(animator.runs.empty());
}

// The second call finds all three flags already false and must still send both events, the fold
// before the reset. The payloads are compared as JSON text.
TEST_F(WindowCommandsTest, DismissClearsTheThreeFlagsAndFoldsEvenWhenFolded) {
    state.interacting->store(true);
    state.hover_locked->store(true);
    state.capsule_expanded->store(true);
    dismiss_capsulon(state, sink);
    EXPECT_FALSE(state.interacting->load());
    EXPECT_FALSE(state.hover_locked->load());
    EXPECT_FALSE(state.capsule_expanded->load());

    dismiss_capsulon(state, sink);
    const RecordedEvent fold{"set-expand", "false"};
    const RecordedEvent reset{"reset-view", "null"};
    EXPECT_EQ(sink.events(), (std::vector<RecordedEvent>{fold, reset, fold, reset}));
}

TEST_F(WindowCommandsTest, PendingUrlsAreCopiedNotTaken) {
    state.pending_urls->set({"https://a.example/", "http://b.example/x"});
    EXPECT_EQ(get_pending_urls(state),
              (std::vector<std::string>{"https://a.example/", "http://b.example/x"}));
    EXPECT_EQ(get_pending_urls(state), get_pending_urls(state));
    EXPECT_EQ(state.pending_urls->get().size(), 2u);
}

// Starting from "agent" shows that an unknown name replaces the stored view with "time" rather
// than leaving the old one. The capital letter alone makes "Lyric" unknown.
TEST_F(WindowCommandsTest, CurrentViewKeepsOnlyTheThreeNames) {
    set_current_view(state, "agent");
    EXPECT_EQ(state.current_view->get(), "agent");
    set_current_view(state, "Lyric");
    EXPECT_EQ(state.current_view->get(), "time");
}

// The target is centred for the small width: (1920 − 70) / 2 = 925. The window's scale has to
// travel with the tween.
TEST_F(WindowCommandsTest, SetMinimizedStoresTheFlagAndAnimatesToTheTopCentre) {
    window.scale = 1.5;
    set_minimized(window, state, animator, true);
    EXPECT_TRUE(state.capsule_minimized->load());
    ASSERT_EQ(animator.runs.size(), 1u);
    EXPECT_EQ(animator.runs[0].tweens.at(0).to, (LogicalRect{925, 0, 70, 12}));
    EXPECT_EQ(animator.runs[0].tweens.at(0).scale, 1.5);

    window.rect.reset();
    set_minimized(window, state, animator, false);
    EXPECT_FALSE(state.capsule_minimized->load());
    EXPECT_EQ(animator.runs.size(), 1u); // no position, no animation
    // Unlike the panels, minimising has no direct resize to fall back on when the position is
    // unreadable: only the flag changes.
    EXPECT_TRUE(window.calls.empty());
}

// Opening centres the large panel at (1920 − 620) / 2 = 650. Closing shrinks it around its own
// centre, 650 + 310 − 170 = 790, and then adds a slide to the home position, hence two tweens.
TEST_F(WindowCommandsTest, AgentPanelFollowsTheSizeSetting) {
    state.agent_window_size->set("large");
    set_agent_expanded(window, state, animator, true);
    EXPECT_TRUE(state.agent_expanded->load());
    ASSERT_EQ(animator.runs.size(), 1u);
    EXPECT_EQ(animator.runs[0].tweens.at(0).to, (LogicalRect{650, 0, 620, 650}));

    // Puts the window where the opening animation would have left it, since closing is worked out
    // from the current bounds.
    window.rect = LogicalRect{650, 0, 620, 650};
    set_agent_expanded(window, state, animator, false);
    EXPECT_FALSE(state.agent_expanded->load());
    ASSERT_EQ(animator.runs.size(), 2u);
    const Animation& close = animator.runs[1];
    ASSERT_EQ(close.tweens.size(), 2u);
    EXPECT_EQ(close.tweens[0].to, (LogicalRect{790, 0, 340, 84}));
    EXPECT_EQ(close.tweens[1].to.x, 790);
    EXPECT_EQ(close.tweens[1].to.y, 0);
}

// With no bounds there is nothing to centre on or animate from, so the commands set the size
// directly and leave the position alone. The three calls are the small agent panel, the closed
// size and the music size passed in.
TEST_F(WindowCommandsTest, PanelsResizeAtOnceWhenThePositionCannotBeRead) {
    window.rect.reset();
    state.agent_window_size->set("small");
    set_agent_expanded(window, state, animator, true);
    set_agent_expanded(window, state, animator, false);
    set_music_expanded(window, state, animator, true, 380, 430);
    EXPECT_TRUE(state.music_expanded->load());
    EXPECT_TRUE(animator.runs.empty());
    EXPECT_EQ(window.calls,
              (std::vector<WindowCall>{{"size", 380, 410}, {"size", 340, 84}, {"size", 380, 430}}));
}

// The passed width decides the centred left edge, (1920 − 380) / 2 = 770. On closing, 770 + 190 −
// 170 leads back to 790.
TEST_F(WindowCommandsTest, MusicPanelUsesTheSizeThePageSends) {
    set_music_expanded(window, state, animator, true, 380, 430);
    ASSERT_EQ(animator.runs.size(), 1u);
    EXPECT_EQ(animator.runs[0].tweens.at(0).to, (LogicalRect{770, 0, 380, 430}));

    window.rect = LogicalRect{770, 0, 380, 430};
    set_music_expanded(window, state, animator, false, 340, 84);
    EXPECT_FALSE(state.music_expanded->load());
    EXPECT_EQ(animator.runs[1].tweens.at(0).to, (LogicalRect{790, 0, 340, 84}));
}

// The width of 620 comes from the current bounds; only the height is asked for. 30 is raised to 60
// and 1000 is cut to 650, while 650 itself passes unchanged.
TEST_F(WindowCommandsTest, SyncWindowHeightKeepsTheWidthAndClamps) {
    window.rect = LogicalRect{650, 0, 620, 84};
    sync_window_height(window, state, animator, 30);
    sync_window_height(window, state, animator, 1000);
    sync_window_height(window, state, animator, 650);
    EXPECT_EQ(window.calls,
              (std::vector<WindowCall>{{"size", 620, 60}, {"size", 620, 650}, {"size", 620, 650}}));
}

// Three separate reasons to do nothing: a height tween in progress, any other resize, and bounds
// that cannot be read. Each is undone before the next is set, so none can hide behind another.
TEST_F(WindowCommandsTest, SyncWindowHeightStaysOutOfAHoverHeightTweenAndAnyResize) {
    // Any value but zero stands for a height tween that still owns the window's height.
    state.height_animation_generation->store(3);
    sync_window_height(window, state, animator, 84);
    state.height_animation_generation->store(0);
    animator.sizing = true;
    sync_window_height(window, state, animator, 84);
    animator.sizing = false;
    window.rect.reset();
    sync_window_height(window, state, animator, 84);
    EXPECT_TRUE(window.calls.empty());
}

// Shows one menu at a time, closed later by the test with `close`.
struct ChosenMenu final : ContextMenu {
    std::vector<std::vector<MenuItem>> shown;
    // Holds the callback of the menu on screen, and being non-empty is also what marks a menu as
    // open.
    Closed open;
    bool popup_at_pointer(const std::vector<MenuItem>& items, Closed closed) override {
        // Refusing here keeps the first menu's callback; overwriting it would leave that menu
        // without an answer.
        if (open) {
            return false;
        }
        shown.push_back(items);
        open = std::move(closed);
        return true;
    }
    void close(std::optional<int> choice) {
        ASSERT_TRUE(open);
        // Empties `open` before the callback runs, so a callback that shows another menu would not
        // be refused.
        std::exchange(open, nullptr)(choice);
    }
};

struct SettingsOpener final : AppHandle {
    RecordingEventSink sink;
    // Guards opened and opened_on_ui, which are written on the opener's thread while the test
    // waits on its own.
    std::mutex mutex;
    std::condition_variable opened_changed;
    int opened = 0;
    bool opened_on_ui = false;
    // Per thread, so the detached opener thread never writes into a fake that a
    // finished test has already destroyed.
    static thread_local bool on_ui;

    std::shared_ptr<WindowHandle> window(const std::string&) override { return nullptr; }
    void open_settings() override {
        std::lock_guard lock(mutex);
        ++opened;
        opened_on_ui = on_ui;
        opened_changed.notify_all();
    }
    EventSink& events() override { return sink; }
    void exit(int) override {}
    // Runs the task at once on the calling thread and marks that thread meanwhile. open_settings
    // can therefore tell whether it was reached through here, without a real UI thread.
    void run_on_ui(std::function<void()> task) override {
        on_ui = true;
        task();
        on_ui = false;
    }
    bool wait_opened() {
        std::unique_lock lock(mutex);
        // The predicate also covers an opening that came before the wait began. The 30 seconds are
        // real time, not fake clock time, and only bound a failing run.
        return opened_changed.wait_for(lock, std::chrono::seconds(30), [&] { return opened > 0; });
    }
};

thread_local bool SettingsOpener::on_ui = false;

class ContextMenuTest : public ::testing::Test {
  protected:
    // This body runs before the members are destroyed, so threads asleep on the fake clock are
    // released while it still exists.
    ~ContextMenuTest() override { clock.release_sleepers(); }
    FakeClock clock;
    SettingsOpener app;
    ChosenMenu menu;
};

TEST_F(ContextMenuTest, OffersFoldAndSettings) {
    show_context_menu(app, menu, clock);
    ASSERT_EQ(menu.shown.size(), 1u);
    ASSERT_EQ(menu.shown[0].size(), 2u);
    EXPECT_EQ(menu.shown[0][0].id, 1);
    EXPECT_EQ(menu.shown[0][0].label, "收起");
    EXPECT_EQ(menu.shown[0][1].id, 2);
    EXPECT_EQ(menu.shown[0][1].label, "设置");
}

TEST_F(ContextMenuTest, ReturnsWhileTheMenuIsOpenAndActsOnlyOnceItCloses) {
    show_context_menu(app, menu, clock);
    EXPECT_TRUE(app.sink.events().empty());
    menu.close(1);
    EXPECT_EQ(app.sink.events(),
              (std::vector<RecordedEvent>{{"context-menu-action", "\"minimize\""}}));
}

// The refused calls must not block the menu for good: once the first menu closes, even without a
// choice, the next call shows a new one.
TEST_F(ContextMenuTest, CallsWhileAMenuIsOpenShowNoSecondMenu) {
    show_context_menu(app, menu, clock);
    show_context_menu(app, menu, clock);
    show_context_menu(app, menu, clock);
    EXPECT_EQ(menu.shown.size(), 1u);
    menu.close(std::nullopt);
    show_context_menu(app, menu, clock);
    EXPECT_EQ(menu.shown.size(), 2u);
}

TEST_F(ContextMenuTest, FoldAsksThePageToMinimise) {
    show_context_menu(app, menu, clock);
    menu.close(1);
    EXPECT_EQ(app.sink.events(),
              (std::vector<RecordedEvent>{{"context-menu-action", "\"minimize\""}}));
    EXPECT_EQ(app.opened, 0);
}

TEST_F(ContextMenuTest, SettingsOpensFiftyMillisecondsLaterOnTheUiThread) {
    show_context_menu(app, menu, clock);
    menu.close(2);
    // The sleep starts on another thread. Advancing before it has registered would count the 50 ms
    // from a later moment, and the opening would never come.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(milliseconds(49));
    // 49 ms in, the sleeper must still be waiting; the one millisecond that follows completes the
    // delay.
    EXPECT_EQ(clock.sleeper_count(), 1u);
    clock.advance(milliseconds(1));
    ASSERT_TRUE(app.wait_opened());
    EXPECT_TRUE(app.opened_on_ui);
    EXPECT_TRUE(app.sink.events().empty());
}

TEST_F(ContextMenuTest, DismissingDoesNothing) {
    show_context_menu(app, menu, clock);
    menu.close(std::nullopt);
    EXPECT_TRUE(app.sink.events().empty());
    EXPECT_EQ(clock.sleeper_count(), 0u);
    EXPECT_TRUE(clock.sleeps().empty());
}

} // namespace
} // namespace capsulon
