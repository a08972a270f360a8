#pragma once
// One poll of the hover controller as a pure function: where the pointer is
// against the capsule and the top strip, and what should change.
#include "platform/pixels.h"
#include "window/hover_geometry.h"

#include <optional>

namespace capsulon {

struct HoverConfig {
    double screen_width = 1920;   // logical width of the capsule's monitor
    double scale = 1.0;           // the capsule window's scale factor
    PhysicalPoint monitor_origin; // the monitor's top-left corner on the desktop
};

struct HoverInput {
    PhysicalPoint pointer;             // desktop coordinates
    std::optional<PhysicalRect> frame; // the window's frame, desktop coordinates
    HoverFlags flags;
    bool catching = false; // whether the window currently takes the mouse
};

enum class FoldChange { none, unfold, fold };

// The window's height tween that goes with a fold or an unfold, logical pixels;
// the width is held at 340.
struct HeightRequest {
    double from_height = 0;
    double to_height = 0;
    bool operator==(const HeightRequest&) const = default;
};

struct HoverDecision {
    CapsuleShape shape;
    std::optional<MouseArea> area; // nullopt when the frame could not be read
    bool inside = false;
    // Set only when the pointer crossed the capsule's edge: true = let clicks through.
    std::optional<bool> click_through;
    FoldChange change = FoldChange::none;
    std::optional<HeightRequest> height; // with every fold and unfold
};

inline constexpr double hover_window_width = 340;
inline constexpr double folded_window_height = 60;
inline constexpr double unfolded_window_height = 84;

HoverDecision decide_hover(const HoverConfig& config, const HoverInput& input);

} // namespace capsulon
