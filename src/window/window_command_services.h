#pragma once

namespace capsulon {

struct Clock;
struct ContextMenu;
struct EventSink;
struct WindowAnimator;
struct WindowShape;

// Platform services the window commands use; they must outlive the table.
struct WindowCommandServices {
    WindowAnimator* animator = nullptr; // the capsule window's
    ContextMenu* context_menu = nullptr;
    EventSink* events = nullptr; // to every page
    Clock* clock = nullptr;
    WindowShape* shape = nullptr; // the capsule window's cut, where it has one
};

} // namespace capsulon
