#pragma once
// Moving and sizing a toplevel window in one step on the X server.
#include <optional>

typedef struct _GtkWindow GtkWindow;

namespace capsulon::linux_host {

struct WindowOrigin {
    double x = 0;
    double y = 0;
};

struct WindowExtent {
    double width = 0;
    double height = 0;
};

// UI thread, before the window is shown. Makes `window` one that only the
// program sizes: its hints hold it at the size it was last given (the user
// cannot resize it), and GTK leaves its size to place_window().
void hold_window_size(GtkWindow* window, WindowExtent extent);

// UI thread. Places the window at `origin` and/or gives it `extent`, logical
// pixels rounded to device pixels once. Both go to the X server in a single
// configure request. While a held window changes size, its hints allow both the
// old and the new size, so the window manager neither resizes it before the
// move nor refuses the new size; they close on the new size once the changes
// have settled.
void place_window(GtkWindow* window, std::optional<WindowOrigin> origin,
                  std::optional<WindowExtent> extent);

// UI thread. The origin and extent last given to place_window() or
// hold_window_size(), if any: where the window is heading, even before the
// window manager has carried the request out.
std::optional<WindowOrigin> placed_origin(GtkWindow* window);
std::optional<WindowExtent> placed_extent(GtkWindow* window);

} // namespace capsulon::linux_host
