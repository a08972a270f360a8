#pragma once
// How the program's web views draw, in one place so that the idle benchmark's
// reference window can draw the same way.
typedef struct _WebKitSettings WebKitSettings;

namespace capsulon::linux_host {

// Accelerated compositing. The capsule's window is transparent and its page
// changes shape; without compositing, WebKit blends each repainted area over what
// the window showed before, so a shrinking capsule stays drawn and its shadow darkens
// with every repaint. Composited frames start from a cleared buffer.
void apply_web_view_rendering(WebKitSettings* settings);

} // namespace capsulon::linux_host
