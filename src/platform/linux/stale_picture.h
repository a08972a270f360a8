#pragma once
// A web view's old picture after its window changes size.
#include <functional>

typedef struct _WebKitWebView WebKitWebView;

namespace capsulon::linux_host {

// UI thread, once per view. After the view changes size it keeps showing its
// last picture, made for the old size, until the page draws at the new one: a
// frame or more, and without a compositing manager until the page next draws.
// Under a compositing manager such a picture is no longer drawn: the web view
// would draw it out of place (see stale_picture.cpp).
void leave_out_stale_pictures(WebKitWebView* view);

// UI thread, for a view given to leave_out_stale_pictures(): whether its last
// picture was made for another size than it has now.
bool shows_old_picture(WebKitWebView* view);

// UI thread: `changed` is called when the view has a new size (before it draws
// at it), and after each frame that drew a new picture of it or in which what it
// draws became, or stopped being, an old picture.
using PictureChanged = std::function<void()>;
void on_picture_drawn(WebKitWebView* view, PictureChanged changed);

} // namespace capsulon::linux_host
