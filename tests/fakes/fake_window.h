#pragma once
// An in-memory window for tests: keeps its bounds and records every change. Thread-safe.
#include "platform/window_handle.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

struct WindowChange {
    enum class Kind { position, size, bounds, show, focus };
    Kind kind;
    LogicalRect rect; // the requested values (position: x, y; size: width, height)
    bool operator==(const WindowChange&) const = default;
};

class FakeWindow : public WindowHandle {
  public:
    explicit FakeWindow(std::string label, LogicalRect bounds = {0, 0, 340, 84},
                        double scale = 1.0);

    std::string label() const override;
    std::optional<double> scale_factor() const override;
    std::optional<LogicalRect> bounds() const override;
    void set_position(double x, double y) override;
    void set_size(double width, double height) override;
    void set_bounds(const LogicalRect& rect) override;
    void show() override;
    void focus() override;

    // While unreadable, scale_factor() and bounds() report nothing (a window
    // being destroyed); changes are still recorded.
    void set_readable(bool readable);
    void set_scale(double scale);
    std::vector<WindowChange> changes() const;
    int show_count() const;
    int focus_count() const;

  private:
    mutable std::mutex mutex_;
    std::string label_;
    LogicalRect bounds_;
    double scale_;
    bool readable_ = true;
    std::vector<WindowChange> changes_;
};

} // namespace capsulon
