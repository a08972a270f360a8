#pragma once
// The values an MPRIS player publishes, turned into a session's fields. A value
// of an unexpected type, or a number that cannot be a time, counts as unknown.
#include "platform/media_sessions.h"

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace capsulon {

// Microseconds of any integer or floating type, as milliseconds truncated
// toward zero; 0 (unknown) when missing, of another type, NaN, infinite or
// beyond what a signed 64-bit count of microseconds holds.
std::int64_t mpris_milliseconds(GVariant* value);

// A string or object path; empty otherwise.
std::string mpris_text(GVariant* value);

// xesam:artist is a list of names joined by ", "; some players send one text.
std::string mpris_artist(GVariant* value);

// The track id that stands for no track.
inline constexpr std::string_view mpris_no_track_id = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

struct MprisPlayerValues {
    MediaSessionEntry entry; // without id and app_id
    std::string status;      // "Playing", "Paused", "Stopped" or what the player said
};

// The player interface's properties as GetAll returns them (a{sv}).
MprisPlayerValues mpris_player_values(GVariant* properties);

// Takes over the properties that `changed` (a{sv}, as PropertiesChanged
// carries them) holds; the others keep their values.
void apply_mpris_changes(GVariant* changed, MprisPlayerValues& values);

} // namespace capsulon
