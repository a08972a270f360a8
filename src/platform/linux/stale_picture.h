#pragma once
// A web view's old picture after its window changes size.
#include <functional>
#include <optional>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GdkWindow GdkWindow;
typedef struct _GdkPoint GdkPoint;

namespace capsulon::linux_host {

// UI thread, once per view. After the view changes size it keeps showing its
// last picture, made for the old size, until the page draws at the new one: a
// frame or more, and without a compositing manager until the page next draws.
// Such a picture is no longer drawn where the window kept its own (see
// keep_picture_before_resize()), nor under a compositing manager: the web view
// would draw it out of place (see stale_picture.cpp).
void leave_out_stale_pictures(WebKitWebView* view);

// UI thread, just before `window` moves to `to` (when given) and is `width` × `height` (logical
// pixels, its place on the screen where it has no parent). For the window of a view given to
// leave_out_stale_pictures(), what it shows now is kept when its size changes, and until its web
// view draws at the new size that picture is drawn in its place, on the same screen points. The X
// server keeps a window's pixels across some changes of size but not all (a move and a resize in
// one step loses them under a compositing manager), and the web view would draw its old picture at
// the top left. Where the window goes is what was last asked of the server: GDK learns it only
// later, and until then still gives the old place. The window's background is set for the change
// (set_resize_background()).
void keep_picture_before_resize(GdkWindow* window, std::optional<GdkPoint> to, int width,
                                int height);

// UI thread: what the X server shows where `window` (32 bits deep) grows, until it is drawn
// there, set anew before each change as GDK may take it back (it leaves none, and the server then
// copies what lies behind): what the window showed before its size changed, where it showed it,
// over nothing under a compositing manager (transparent) and over the capsule's fill without one.
void set_resize_background(GdkWindow* window);

// UI thread, for a view given to leave_out_stale_pictures(): whether its last
// picture was made for another size than it has now.
bool shows_old_picture(WebKitWebView* view);

// UI thread, without a compositing manager: while on, the view is drawn whole at every frame and
// its window is cut to the part of that picture that is drawn, in the same frame.
void cut_window_to_picture(WebKitWebView* view, bool on);

// UI thread: `changed` is called when the view has a new size (before it draws
// at it), and after each frame that drew a new picture of it or in which what it
// draws became, or stopped being, an old picture.
using PictureChanged = std::function<void()>;
void on_picture_drawn(WebKitWebView* view, PictureChanged changed);

} // namespace capsulon::linux_host
