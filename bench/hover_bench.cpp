// One poll of the hover controller, which runs about 60 times a second for the
// program's whole life: read the pointer and frame, decide, apply what changed.
#include "app/app_state.h"
#include "app/cells.h"
#include "platform/event_sink.h"
#include "platform/input_shape.h"
#include "platform/pointer_source.h"
#include "platform/window_animator.h"
#include "window/hover_controller.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

namespace capsulon {
namespace {

// Hands out the positions in turn, one per poll; the window stays folded at the top centre.
struct ScriptedPointer final : PointerSource {
    std::vector<PhysicalPoint> positions;
    std::size_t next = 0;
    PhysicalRect frame{790, 0, 340, 60};

    std::optional<PhysicalPoint> pointer_position() override {
        const PhysicalPoint point = positions[next];
        next = (next + 1) % positions.size();
        return point;
    }
    std::optional<PhysicalRect> window_frame() override { return frame; }
};

struct CountingShape final : InputShape {
    int switches = 0;
    void set_click_through(bool) override { ++switches; }
};

struct DroppingAnimator final : WindowAnimator {
    int runs = 0;
    void run(Animation animation) override {
        benchmark::DoNotOptimize(animation.tweens.data());
        ++runs;
    }
    bool resizing() const override { return false; }
};

struct CountingSink final : EventSink {
    int delivered = 0;
    void deliver(const std::string& name, const std::string& payload_json) override {
        benchmark::DoNotOptimize(name.data());
        benchmark::DoNotOptimize(payload_json.data());
        ++delivered;
    }
};

void poll_repeatedly(benchmark::State& state, std::vector<PhysicalPoint> positions) {
    AppState app_state;
    ScriptedPointer pointer;
    pointer.positions = std::move(positions);
    CountingShape shape;
    DroppingAnimator animator;
    CountingSink sink;
    const HoverDeps deps{app_state, make_flag(true), HoverConfig{}, pointer,
                         shape,     animator,        sink,          nullptr};
    HoverLoopState loop;
    for (auto _ : state) {
        hover_tick(deps, loop);
        benchmark::DoNotOptimize(loop.catching);
    }
    state.counters["shape_switches"] =
        benchmark::Counter(shape.switches, benchmark::Counter::kAvgIterations);
    state.counters["events"] =
        benchmark::Counter(sink.delivered, benchmark::Counter::kAvgIterations);
}

// The common case: the pointer is elsewhere on the screen and nothing changes.
void BM_HoverTickPointerAway(benchmark::State& state) {
    poll_repeatedly(state, {{300, 700}, {301, 702}, {303, 705}});
}
BENCHMARK(BM_HoverTickPointerAway);

// Resting on the capsule: the window keeps catching the mouse, nothing changes.
void BM_HoverTickPointerOnCapsule(benchmark::State& state) {
    poll_repeatedly(state, {{960, 30}, {961, 30}, {962, 31}});
}
BENCHMARK(BM_HoverTickPointerOnCapsule);

// The worst case: every poll unfolds or folds, switching the input shape,
// sending "set-expand" and starting a height tween.
void BM_HoverTickUnfoldFoldEveryPoll(benchmark::State& state) {
    poll_repeatedly(state, {{960, 8}, {960, 500}});
}
BENCHMARK(BM_HoverTickUnfoldFoldEveryPoll);

} // namespace
} // namespace capsulon
