/*
 * Sets WebKit's hardware acceleration policy to always on the settings passed in, and changes
 * nothing else in them.
 */
#include "platform/linux/web_view_rendering.h"

#include <webkit2/webkit2.h>

namespace capsulon::linux_host {

void apply_web_view_rendering(WebKitSettings* settings) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

} // namespace capsulon::linux_host
