#pragma once
// A web view's old picture after its window changes size.
typedef struct _WebKitWebView WebKitWebView;

namespace capsulon::linux_host {

// UI thread, once per view. After the view changes size it keeps showing its
// last picture, made for the old size, until the page draws at the new one: a
// frame or more, and without a compositing manager until the page next draws.
// Under a compositing manager such a picture is no longer drawn: the web view
// would draw it out of place (see stale_picture.cpp).
void leave_out_stale_pictures(WebKitWebView* view);

} // namespace capsulon::linux_host
