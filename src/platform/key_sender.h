#pragma once

namespace capsulon {

// The media and volume keys the program presses on the user's behalf.
enum class MediaKey {
    volume_up,
    volume_down,
    next_track,
    previous_track,
    play_pause,
};

// Sends synthetic key events to the desktop, as if typed on the keyboard.
// Failures are not reported: the desktop applies the key or ignores it.
struct KeySender {
    virtual ~KeySender() = default;
    virtual void press(MediaKey key) = 0;
    virtual void release(MediaKey key) = 0;
};

// One press and one release.
inline void tap_key(KeySender& sender, MediaKey key) {
    sender.press(key);
    sender.release(key);
}

} // namespace capsulon
