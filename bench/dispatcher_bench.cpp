// One page call end to end through the program's own command table: find the
// command, parse the raw arguments, extract them, run the body, build the reply.
#include "app/app_state.h"
#include "app/command_table.h"
#include "app/dispatcher.h"
#include "platform/app_handle.h"
#include "platform/clock.h"
#include "platform/context_menu.h"
#include "platform/event_sink.h"
#include "platform/key_sender.h"
#include "platform/window_animator.h"
#include "platform/window_handle.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>

namespace capsulon {
namespace {

// Times invoke_handler on one prepared call, with do-nothing or in-memory objects behind the
// platform interfaces, so no real window, key or menu takes part. Dispatch owns the state, those
// objects and the command table built over them. Each benchmark hands dispatch_repeatedly a
// command name, raw JSON arguments and whether success is expected. The reply callback stores its
// outcome in a local that the loop reads straight after the call, so the reply has to arrive
// before invoke_handler returns.
struct IdleKeys final : KeySender {
    void press(MediaKey) override {}
    void release(MediaKey) override {}
};

struct IdleMenu final : ContextMenu {
    bool popup_at_pointer(const std::vector<MenuItem>&, Closed) override { return false; }
};

struct IdleAnimator final : WindowAnimator {
    // Using the tween data keeps the compiler from dropping the work that built it, so that work
    // stays in the measured time.
    void run(Animation animation) override { benchmark::DoNotOptimize(animation.tweens.data()); }
    bool resizing() const override { return false; }
};

struct DroppingSink final : EventSink {
    void deliver(const std::string& name, const std::string& payload_json) override {
        benchmark::DoNotOptimize(name.data());
        benchmark::DoNotOptimize(payload_json.data());
    }
};

// The capsule window: keeps its place so a drag really moves it.
struct BenchWindow final : WindowHandle {
    LogicalRect rect{790, 0, 340, 84};
    std::string label() const override { return "main"; }
    std::optional<double> scale_factor() const override { return 1.0; }
    std::optional<LogicalRect> bounds() const override { return rect; }
    void set_position(double x, double y) override {
        rect.x = x;
        rect.y = y;
    }
    void set_size(double width, double height) override {
        rect.width = width;
        rect.height = height;
    }
    void set_bounds(const LogicalRect& next) override { rect = next; }
    void show() override {}
    void focus() override {}
};

struct BenchApp final : AppHandle {
    std::shared_ptr<BenchWindow> main = std::make_shared<BenchWindow>();
    DroppingSink sink;
    std::shared_ptr<WindowHandle> window(const std::string& label) override {
        // Only "main" resolves, which is the label the prepared call carries; other labels yield a
        // null pointer.
        return label == "main" ? main : nullptr;
    }
    void open_settings() override {}
    EventSink& events() override { return sink; }
    void exit(int) override {}
    // Runs the task inline on the calling thread, so work handed to the UI is finished, and timed,
    // within the same call.
    void run_on_ui(std::function<void()> task) override { task(); }
};

struct Dispatch {
    AppState state;
    BenchApp app;
    IdleKeys keys;
    IdleMenu menu;
    IdleAnimator animator;
    CommandTable table;

    Dispatch() {
        CommandServices services;
        services.key_sender = &keys;
        // These are raw addresses of members, so a Dispatch should stay where it was built. The
        // sink is the one app.events() returns, so both routes end in the same place.
        services.window = {&animator, &menu, &app.sink, &system_clock()};
        table = make_command_table(services);
    }
};

void dispatch_repeatedly(benchmark::State& state, const std::string& name,
                         const std::string& raw_args, bool expect_ok) {
    // Built once outside the timed loop: setup is not measured, and state or window changes carry
    // over from one iteration to the next.
    Dispatch dispatch;
    const PageCall call{name, Json(), false, "main", raw_args};
    const CommandContext context{&dispatch.state, &dispatch.app, nullptr};
    CommandOutcome outcome;
    const ReplyFn reply = [&outcome](CommandOutcome answer) { outcome = std::move(answer); };
    for (auto _ : state) {
        const bool known = invoke_handler(dispatch.table, context, call, reply);
        benchmark::DoNotOptimize(known);
        benchmark::DoNotOptimize(outcome.json_text.data());
        // A rejection can be the expected result: with expect_ok false, a successful reply stops
        // the run, as an unknown command does in either case.
        if (!known || outcome.ok != expect_ok) {
            state.SkipWithError(("unexpected reply: " + outcome.json_text).c_str());
            return;
        }
    }
    state.SetLabel(outcome.json_text);
}

void BM_DispatchSetInteracting(benchmark::State& state) {
    dispatch_repeatedly(state, "set_interacting", R"({"active":true})", true);
}
BENCHMARK(BM_DispatchSetInteracting);

void BM_DispatchDragMove(benchmark::State& state) {
    dispatch_repeatedly(state, "drag_move", R"({"dx":3,"dy":-2})", true);
}
BENCHMARK(BM_DispatchDragMove);

// A fractional step is not a whole number: extraction rejects it with its error text.
void BM_DispatchDragMoveRejected(benchmark::State& state) {
    // Only dx is fractional; dy is a valid 0, so the rejection comes from dx alone.
    dispatch_repeatedly(state, "drag_move", R"({"dx":1.5,"dy":0})", false);
}
BENCHMARK(BM_DispatchDragMoveRejected);

} // namespace
} // namespace capsulon
