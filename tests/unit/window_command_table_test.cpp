/*
 * Runs the window commands by name through the real command table and dispatcher, with fakes
 * behind them for the window, menu, animator and shape. A command's effect shows in up to four
 * places: its reply, the shared state, the fake window's bounds, and what the recording fakes
 * collected. The animator fake never moves the window, so an animated command is judged by the
 * target of its recorded animation and a direct one by the window's bounds. The checks cover the
 * declared arguments, the geometry limits, and the refusal of bad arguments before a command has
 * any effect.
 */
#include "app/app_state.h"
#include "app/dispatcher.h"
#include "fakes/fake_app_handle.h"
#include "fakes/fake_clock.h"
#include "platform/context_menu.h"
#include "platform/window_animator.h"
#include "platform/window_shape.h"
#include "window/tween.h"
#include "window/window_command_entries.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

namespace capsulon {
namespace {

// Reports the menu as closed without a choice before the popup call returns, so a command that
// opens it has nothing left to wait for.
struct NoMenu final : ContextMenu {
    int shown = 0;
    bool popup_at_pointer(const std::vector<MenuItem>&, Closed closed) override {
        ++shown;
        closed(std::nullopt);
        return true;
    }
};

// Stores animations without playing them: after an animated command the window still has its old
// bounds. It also reports that no resize is running, so a height request is not held back on that
// account.
struct AnimationLog final : WindowAnimator {
    std::vector<Animation> runs;
    void run(Animation animation) override { runs.push_back(std::move(animation)); }
    bool resizing() const override { return false; }
};

// Keeps each set of drawn areas in call order, so a test can compare successive calls by index.
struct ShapeLog final : WindowShape {
    std::vector<DrawnAreas> drawn;
    void set_visible_area(const VisibleArea&) override {}
    void set_drawn_areas(const DrawnAreas& areas) override { drawn.push_back(areas); }
};

class WindowCommandTableTest : public ::testing::Test {
  protected:
    // The table is handed pointers to the fixture's own members, so those must outlive it; being
    // declared last, the table is destroyed first. The window starts as a folded capsule centred
    // on a 1920 wide screen: (1920 - 340) / 2 = 790.
    WindowCommandTableTest() {
        window = app.add_window("main", {790, 0, 340, 84});
        add_window_commands(table, {&animator, &menu, &app.sink(), &clock, &shape});
    }

    // The outcome starts as a failure, so a handler that never replies cannot pass for a success.
    // The reply callback writes to a local variable by reference, which means this helper suits
    // only commands that reply before the dispatcher returns. An unknown name fails the test but
    // still returns the preset outcome.
    CommandOutcome call(const std::string& name, Json args) {
        CommandOutcome outcome{false, "\"no reply\""};
        const bool known = invoke_handler(
            table, {&state, &app, nullptr}, {name, std::move(args), false, "main", {}},
            [&](CommandOutcome reply) { outcome = std::move(reply); });
        EXPECT_TRUE(known) << name;
        return outcome;
    }

    AppState state;
    FakeAppHandle app;
    std::shared_ptr<FakeWindow> window;
    AnimationLog animator;
    NoMenu menu;
    FakeClock clock;
    ShapeLog shape;
    CommandTable table;
};

// The argument lists are compared as sequences, so swapping two arguments fails even when the set
// is the same. Each command must also run on the UI thread and be open to windows other than the
// settings window.
TEST_F(WindowCommandTableTest, DeclaresTheArgumentsInTheirOrder) {
    struct Row {
        const char* name;
        std::vector<ArgSpec> args;
    };
    const std::vector<Row> rows{
        {"end_drag", {arg::window(), arg::state()}},
        {"drag_move", {arg::window(), arg::i32("dx"), arg::i32("dy")}},
        {"get_pending_urls", {arg::state()}},
        {"dismiss_capsulon", {arg::state(), arg::window()}},
        {"set_current_view", {arg::state(), arg::text("view")}},
        {"set_agent_expanded", {arg::window(), arg::state(), arg::boolean("expanded")}},
        {"sync_window_height", {arg::window(), arg::state(), arg::f64("height")}},
        {"set_minimized", {arg::window(), arg::state(), arg::boolean("minimized")}},
        {"show_context_menu", {arg::app(), arg::window()}},
        {"set_music_expanded",
         {arg::window(), arg::state(), arg::boolean("expanded"), arg::f64("width"),
          arg::f64("height")}},
        {"set_drawn_shape",
         {arg::window(), arg::f64("x"), arg::f64("y"), arg::f64("width"), arg::f64("height"),
          arg::f64("radius"), arg::optional_f64("bar_x"), arg::optional_f64("bar_y"),
          arg::optional_f64("bar_width"), arg::optional_f64("bar_height"),
          arg::optional_f64("bar_radius"), arg::f64("view_width"), arg::f64("view_height"),
          arg::boolean("moving")}}};
    // Without the size check, a command added to the table but not to these rows would go
    // unnoticed.
    ASSERT_EQ(table.entries().size(), rows.size());
    for (const Row& row : rows) {
        const CommandEntry* entry = table.find(row.name);
        ASSERT_NE(entry, nullptr) << row.name;
        EXPECT_EQ(entry->args, row.args) << row.name;
        EXPECT_EQ(entry->thread, CommandThread::ui) << row.name;
        EXPECT_FALSE(entry->settings_window_only) << row.name;
    }
}

// The window's cut may never reach past what the page draws: fractional edges of the page's
// boxes round inwards, in device pixels.
TEST_F(WindowCommandTableTest, ADrawnShapeReachesTheCutInsideWhatThePageDraws) {
    Json capsule = Json::object();
    capsule["x"] = 10.4;
    capsule["y"] = 5;
    capsule["width"] = 319.3;
    capsule["height"] = 50.6;
    capsule["radius"] = 25.2;
    capsule["view_width"] = 340;
    capsule["view_height"] = 60;
    capsule["moving"] = true;
    EXPECT_TRUE(call("set_drawn_shape", capsule).ok);
    // The first call left out the bar's optional arguments and must produce one box; giving all
    // five adds a second box after the capsule's.
    Json with_bar = capsule;
    with_bar["moving"] = false;
    with_bar["bar_x"] = 140;
    with_bar["bar_y"] = 5;
    with_bar["bar_width"] = 60;
    with_bar["bar_height"] = 4;
    with_bar["bar_radius"] = 2;
    EXPECT_TRUE(call("set_drawn_shape", with_bar).ok);
    // A zero width means nothing is drawn. The call still succeeds and passes on the view size and
    // the moving flag with an empty list of areas.
    Json nothing = capsule;
    nothing["width"] = 0;
    EXPECT_TRUE(call("set_drawn_shape", nothing).ok);

    ASSERT_EQ(shape.drawn.size(), 3u);
    // The left edge 10.4 rounds up to 11 and the right edge 10.4 + 319.3 = 329.7 down to 329,
    // leaving a width of 318. The bottom edge 5 + 50.6 = 55.6 becomes 55, so the height is 50. The
    // radius rounds up, 25.2 to 26, because a rounder corner cuts away more.
    const VisibleArea box{{11, 5, 318, 50}, 26};
    EXPECT_EQ(shape.drawn[0], (DrawnAreas{{box}, 340, 60, true}));
    EXPECT_EQ(shape.drawn[1], (DrawnAreas{{box, {{140, 5, 60, 4}, 2}}, 340, 60, false}));
    EXPECT_EQ(shape.drawn[2], (DrawnAreas{{}, 340, 60, true}));
}

// The steps share one window and one state, so their order matters: the drag's move is still in
// effect when the height and the minimizing are checked.
TEST_F(WindowCommandTableTest, BodiesReplyThroughTheDispatcher) {
    state.pending_urls->set({"https://a.example/"});
    EXPECT_EQ(call("get_pending_urls", Json::object()).json_text, "[\"https://a.example/\"]");

    EXPECT_EQ(call("drag_move", {{"dx", -10}, {"dy", 4}}), reply_null());
    EXPECT_EQ(window->bounds(), (LogicalRect{780, 4, 340, 84}));

    // The height is capped at 650 and set on the window at once; the single animation counted
    // after the next command shows that this one started none.
    EXPECT_EQ(call("sync_window_height", {{"height", 700.5}}), reply_null());
    EXPECT_EQ(window->bounds()->height, 650);

    // The target is centred on the screen, (1920 - 70) / 2 = 925 at the top edge, and ignores the
    // earlier drag to 780, 4.
    EXPECT_EQ(call("set_minimized", {{"minimized", true}}), reply_null());
    ASSERT_EQ(animator.runs.size(), 1u);
    EXPECT_EQ(animator.runs[0].tweens.at(0).to, (LogicalRect{925, 0, 70, 12}));

    EXPECT_EQ(call("dismiss_capsulon", Json::object()), reply_null());
    EXPECT_EQ(app.sink().names(), (std::vector<std::string>{"set-expand", "reset-view"}));

    EXPECT_EQ(call("show_context_menu", Json::object()), reply_null());
    EXPECT_EQ(menu.shown, 1);
}

// The sizes are huge but finite, so they pass the argument check and have to be limited by the
// command itself. The panel takes the full 1366 × 728 and therefore starts at x = 0.
TEST_F(WindowCommandTableTest, PanelSizesFromThePageStayWithinTheWorkArea) {
    state.screen_width = 1366;
    state.work_area_width = 1366;
    state.work_area_height = 728;
    EXPECT_EQ(
        call("set_music_expanded", {{"expanded", true}, {"width", 100000}, {"height", 1e300}}),
        reply_null());
    ASSERT_EQ(animator.runs.size(), 1u);
    EXPECT_EQ(animator.runs[0].tweens.at(0).to, (LogicalRect{0, 0, 1366, 728}));

    // Two limits apply to a height request and the smaller wins: 650 while the work area is 728
    // high, then 500 once the area shrinks to that.
    EXPECT_EQ(call("sync_window_height", {{"height", 100000}}), reply_null());
    EXPECT_EQ(window->bounds()->height, 650);
    state.work_area_height = 500;
    EXPECT_EQ(call("sync_window_height", {{"height", 100000}}), reply_null());
    EXPECT_EQ(window->bounds()->height, 500);
}

// A panel dragged down a 1920 × 1080 screen, then opened, grown or dropped there: it comes to
// rest with its bottom inside the work area, moved up as far as it must and no further.
TEST_F(WindowCommandTableTest, APanelDraggedLowStaysInsideTheWorkArea) {
    // The lowest allowed top is the work area's top plus its height minus the panel's height.
    // Above the dock that is 30 + 1000 - 650 = 380. Opening also keeps the horizontal centre: a
    // capsule at 790 and 340 wide is centred on 960, so a 520 wide panel starts at 700.
    struct Row {
        const char* what;
        LogicalRect dragged_to;
        double work_area_top;
        double work_area_height;
        const char* command;
        Json args;
        LogicalRect rests_at;
    };
    const Json music_open{{"expanded", true}, {"width", 380}, {"height", 430}};
    const Row rows[] = {
        {"music panel grows",
         {770, 600, 380, 430},
         0,
         1080,
         "sync_window_height",
         {{"height", 650}},
         {770, 430, 380, 650}},
        {"music panel grows with room below",
         {770, 100, 380, 430},
         0,
         1080,
         "sync_window_height",
         {{"height", 650}},
         {770, 100, 380, 650}},
        {"music panel grows above a dock",
         {770, 600, 380, 430},
         30,
         1000,
         "sync_window_height",
         {{"height", 650}},
         {770, 380, 380, 650}},
        {"AI panel opens",
         {790, 600, 340, 84},
         0,
         1080,
         "set_agent_expanded",
         {{"expanded", true}},
         {700, 530, 520, 550}},
        {"music panel opens",
         {790, 700, 340, 84},
         0,
         1080,
         "set_music_expanded",
         music_open,
         {770, 650, 380, 430}},
        {"music panel dropped low",
         {770, 800, 380, 430},
         0,
         1080,
         "end_drag",
         Json::object(),
         {770, 650, 380, 430}},
        {"music panel dropped with room below",
         {770, 500, 380, 430},
         0,
         1080,
         "end_drag",
         Json::object(),
         {770, 500, 380, 430}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        window->set_bounds(row.dragged_to);
        state.work_area_top = row.work_area_top;
        state.work_area_height = row.work_area_height;
        // The rows that begin 380 wide stand for an open music panel, so the state has to agree
        // with the window before the command runs.
        state.music_expanded->store(row.dragged_to.width == 380);
        // Animations left from the previous row would otherwise be taken for this row's result.
        animator.runs.clear();

        EXPECT_EQ(call(row.command, row.args), reply_null());
        const LogicalRect placed = *window->bounds();
        // Some commands place the window directly and others animate it. With no animation the
        // current bounds are the resting place; otherwise it is where the last animation ends.
        const LogicalRect rests_at =
            animator.runs.empty() ? placed : animation_target(animator.runs.back(), placed);
        EXPECT_EQ(rests_at, row.rests_at)
            << rests_at.x << "," << rests_at.y << " " << rests_at.width << "x" << rests_at.height;
    }
}

// The values go in as doubles because JSON text has no way to write infinity or NaN. The refusal
// is itself a JSON string, quotes included, and names the offending argument: in the second row
// the width is valid, so the height is named.
TEST_F(WindowCommandTableTest, SizesThatAreNotFiniteAreRefusedBeforeTheBody) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* command;
        Json args;
        const char* refusal;
    };
    const Row rows[] = {
        {"set_music_expanded",
         {{"expanded", true}, {"width", infinity}, {"height", 430}},
         "\"invalid args `width` for command `set_music_expanded`: invalid value: floating "
         "point `inf`, expected a finite f64\""},
        {"set_music_expanded",
         {{"expanded", true}, {"width", 380}, {"height", -infinity}},
         "\"invalid args `height` for command `set_music_expanded`: invalid value: floating "
         "point `-inf`, expected a finite f64\""},
        {"sync_window_height",
         {{"height", nan}},
         "\"invalid args `height` for command `sync_window_height`: invalid value: floating "
         "point `nan`, expected a finite f64\""},
    };
    for (const Row& row : rows) {
        const CommandOutcome outcome = call(row.command, row.args);
        EXPECT_FALSE(outcome.ok) << row.command;
        EXPECT_EQ(outcome.json_text, row.refusal);
    }
    // These three would change if a body had started before its arguments were all checked, for
    // example by marking the panel open and then failing on its height.
    EXPECT_FALSE(state.music_expanded->load());
    EXPECT_TRUE(animator.runs.empty());
    EXPECT_TRUE(window->changes().empty());
}

// The pixel offsets are integers, and 1.5 is refused instead of being cut to 1. The valid dy does
// not lead to a partial move.
TEST_F(WindowCommandTableTest, AFractionalDragIsRejectedBeforeTheBody) {
    const CommandOutcome outcome = call("drag_move", {{"dx", 1.5}, {"dy", 0}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(window->changes().empty());
}

// Missing services are reported at registration, so a wiring mistake shows at startup and not when
// a user first triggers a command.
TEST(WindowCommandTable, RefusesToRegisterWithoutItsServices) {
    CommandTable table;
    EXPECT_THROW(add_window_commands(table, {}), std::logic_error);
}

} // namespace
} // namespace capsulon
