#pragma once
#include <optional>
#include <string>

namespace capsulon {

// Logical pixels: physical values divided by the window's scale factor.
struct LogicalRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const LogicalRect&) const = default;
};

// One webview window, usable from any thread: changes are posted to the UI loop.
struct WindowHandle {
    virtual ~WindowHandle() = default;
    virtual std::string label() const = 0;
    // Nullopt when the window cannot report it (for example while being destroyed).
    virtual std::optional<double> scale_factor() const = 0;
    // Outer position and inner size.
    virtual std::optional<LogicalRect> bounds() const = 0;
    virtual void set_position(double x, double y) = 0;
    virtual void set_size(double width, double height) = 0;
    virtual void set_bounds(const LogicalRect& rect) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
};

} // namespace capsulon
