#pragma once
// Where the capsule window goes for each command, as pure functions of where it
// is, the monitor's logical width and the window's scale factor.
#include "platform/clock.h"
#include "platform/window_animator.h"
#include "platform/window_handle.h"

#include <chrono>
#include <string>
#include <string_view>

namespace capsulon {

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

inline constexpr LogicalSize normal_window_size{340, 84};
inline constexpr LogicalSize minimized_window_size{70, 12};
inline constexpr Clock::Duration slide_duration = std::chrono::milliseconds(300);
inline constexpr double min_synced_height = 60;
// The folded capsule's window: its 50 px with the page's 5 px above and below, the least the
// page's height sync asks for.
inline constexpr LogicalSize folded_window_size{normal_window_size.width, min_synced_height};
// The large AI panel's window is 650 high; a lower cap would cut it off.
inline constexpr double max_synced_height = 650;

// Horizontally centred on the monitor, at the top.
LogicalRect top_centre_bounds(LogicalSize size, double screen_width);

// The AI panel's window: "small" 380 × 410, "large" 620 × 650, anything else 520 × 550.
LogicalSize agent_panel_size(std::string_view size_name);

// "time", "lyric" and "agent" as they are; any other text is "time".
std::string normalize_view(std::string_view view);

// 60 … 650, and never past the work area's height.
double clamp_synced_height(double height, double work_area_height);

// The smallest window a page may ask for: as narrow as the minimised capsule,
// as low as the folded one.
inline constexpr LogicalSize min_page_window_size{70, 60};

// A panel size (sent by a page, or the AI panel's), within min_page_window_size
// and the work area.
LogicalSize bound_page_window_size(LogicalSize requested, LogicalSize work_area);

// The y at which a window `height` tall keeps its bottom at or above `work_area_bottom`: `y`
// itself when it fits, else as far up as needed, but never above the screen's top edge.
double top_within_work_area(double y, double height, double work_area_bottom);

// From the current bounds to the minimised (70 × 12) or normal (340 × 84) bounds
// at the top centre, in one step; the page shows the bar across the change.
Animation minimize_animation(bool minimized, const LogicalRect& current, double screen_width,
                             double scale);
// A panel opens: to the panel size, centred, keeping y unless that would take its bottom past
// the work area's, in one step; the page grows its panel once the window holds it.
Animation panel_open_animation(const LogicalRect& current, LogicalSize panel, double screen_width,
                               double work_area_bottom, double scale);
// A panel closes (the page has shrunk it already): to 340 × 84 around the window's own
// horizontal centre, keeping y, in one step; then a 300 ms slide to the top centre.
Animation panel_close_animation(const LogicalRect& current, double screen_width, double scale);
// After a drag: a 300 ms slide back to (home_x, 0).
Animation drag_settle_animation(const LogicalRect& current, double home_x);
// After a drag with a panel open: a 300 ms slide straight up or down to `y`.
Animation panel_settle_animation(const LogicalRect& current, double y);

} // namespace capsulon
