#pragma once
#include "platform/key_sender.h"

#include <memory>
#include <string>

namespace capsulon {

// Media and volume keys through the X server's XTest extension, on a display
// connection of its own. `display_name` empty: $DISPLAY. With no display or no
// XTest the keys go nowhere, silently, as a desktop without such keys would.
std::unique_ptr<KeySender> make_xtest_key_sender(const std::string& display_name = {});

// The X keysym name the key is sent as ("XF86AudioRaiseVolume", ...).
const char* media_key_keysym_name(MediaKey key);

} // namespace capsulon
