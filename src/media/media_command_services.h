#pragma once

namespace capsulon {

struct KeySender;
struct MasterVolume;
struct MediaSessions;

// What the media bodies need; every pointer must outlive the table.
struct MediaCommandServices {
    MediaSessions* sessions = nullptr;
    KeySender* key_sender = nullptr;
    MasterVolume* volume = nullptr;
};

} // namespace capsulon
