/*
 * Keeps a rectangle, a scale and a log of changes under one mutex. The setters apply a request at
 * once and also log it, so bounds gives the new values straight away, while show and focus only
 * add to the log. The show and focus counts are worked out from that log.
 */
#include "fakes/fake_window.h"

#include <algorithm>
#include <utility>

namespace capsulon {

FakeWindow::FakeWindow(std::string label, LogicalRect bounds, double scale)
    : label_(std::move(label)), bounds_(bounds), scale_(scale) {}

// Needs no lock, because the label is set in the constructor and does not change afterwards.
std::string FakeWindow::label() const {
    return label_;
}

std::optional<double> FakeWindow::scale_factor() const {
    std::lock_guard lock(mutex_);
    if (!readable_) {
        return std::nullopt;
    }
    return scale_;
}

std::optional<LogicalRect> FakeWindow::bounds() const {
    std::lock_guard lock(mutex_);
    if (!readable_) {
        return std::nullopt;
    }
    return bounds_;
}

void FakeWindow::set_position(double x, double y) {
    std::lock_guard lock(mutex_);
    bounds_.x = x;
    bounds_.y = y;
    // Only the position was asked for, so the size stays 0 in the entry: a move to (10, 0) logs
    // {10, 0, 0, 0}, whatever the window's size.
    changes_.push_back({WindowChange::Kind::position, {x, y, 0, 0}});
}

void FakeWindow::set_size(double width, double height) {
    std::lock_guard lock(mutex_);
    bounds_.width = width;
    bounds_.height = height;
    changes_.push_back({WindowChange::Kind::size, {0, 0, width, height}});
}

// Logs one bounds entry and not a position and a size, so a test can tell a single-step change
// from two. A request equal to the current bounds is logged as well.
void FakeWindow::set_bounds(const LogicalRect& rect) {
    std::lock_guard lock(mutex_);
    bounds_ = rect;
    changes_.push_back({WindowChange::Kind::bounds, rect});
}

void FakeWindow::show() {
    std::lock_guard lock(mutex_);
    changes_.push_back({WindowChange::Kind::show, {}});
}

void FakeWindow::focus() {
    std::lock_guard lock(mutex_);
    changes_.push_back({WindowChange::Kind::focus, {}});
}

void FakeWindow::set_readable(bool readable) {
    std::lock_guard lock(mutex_);
    readable_ = readable;
}

// Leaves the bounds alone, since they are in logical units, and adds nothing to the change log.
void FakeWindow::set_scale(double scale) {
    std::lock_guard lock(mutex_);
    scale_ = scale;
}

std::vector<WindowChange> FakeWindow::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

int FakeWindow::show_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(changes_.begin(), changes_.end(), [](const auto& c) {
        return c.kind == WindowChange::Kind::show;
    }));
}

int FakeWindow::focus_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(changes_.begin(), changes_.end(), [](const auto& c) {
        return c.kind == WindowChange::Kind::focus;
    }));
}

} // namespace capsulon
