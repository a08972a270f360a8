/*
 * Binds six playback and volume commands to the bodies that carry them out. Skipping and
 * play/pause look for a media session and ask it, or press a media key when none is found; seeking
 * has no such fallback and answers with an error text. The volume commands never look at sessions.
 * Registration checks the service pointers once, and the stored lambdas then use the services by
 * reference on worker threads.
 */
#include "media/media_commands.h"

#include "media/current_track.h"
#include "platform/key_sender.h"
#include "platform/media_sessions.h"

#include <algorithm>
#include <stdexcept>

namespace capsulon {
namespace {

using SessionRequest = void (MediaSessions::*)(const std::string&);

// One body for three commands: `request` points to the MediaSessions member to call with the
// session's id, and `key` is its fallback. The session is looked up anew on every call, so no id
// is kept that could go stale.
void skip_or_press(MediaSessions& sessions, KeySender& keys, SessionRequest request, MediaKey key) {
    if (auto session = find_media_session(sessions)) {
        (sessions.*request)(session->id);
        // Without this return the key would be pressed as well, and a toggle sent twice could
        // cancel itself out.
        return;
    }
    tap_key(keys, key);
}

} // namespace

void media_next(MediaSessions& sessions, KeySender& keys) {
    skip_or_press(sessions, keys, &MediaSessions::skip_next, MediaKey::next_track);
}

void media_prev(MediaSessions& sessions, KeySender& keys) {
    skip_or_press(sessions, keys, &MediaSessions::skip_previous, MediaKey::previous_track);
}

void media_play_pause(MediaSessions& sessions, KeySender& keys) {
    skip_or_press(sessions, keys, &MediaSessions::toggle_play_pause, MediaKey::play_pause);
}

// An empty optional means the request went through. No key is tried without a session, since a key
// press cannot carry a position.
std::optional<std::string> media_seek(MediaSessions& sessions, std::int64_t position_ms) {
    const auto session = find_media_session(sessions);
    if (!session) {
        return "没有活跃的媒体会话";
    }
    if (auto error = sessions.set_position(session->id, position_ms)) {
        return "Seek 失败: " + *error;
    }
    return std::nullopt;
}

VolumeReading media_get_volume(MasterVolume& volume) {
    return volume.get_level();
}

// A level of 1.5 goes out as 1.0 and -0.2 as 0.0.
std::optional<std::string> media_set_volume(MasterVolume& volume, float level) {
    return volume.set_level(std::clamp(level, 0.0F, 1.0F));
}

void add_media_commands(CommandTable& table, const MediaCommandServices& services) {
    // Checked before the first add, so a missing service leaves the table unchanged.
    if (services.sessions == nullptr || services.key_sender == nullptr ||
        services.volume == nullptr) {
        throw std::logic_error("the media commands need sessions, a key sender and a volume");
    }
    // The lambdas below capture these references, which bind to the service objects themselves;
    // the `services` struct may go away once this function returns.
    MediaSessions& sessions = *services.sessions;
    KeySender& keys = *services.key_sender;
    MasterVolume& volume = *services.volume;

    // Every body asks another process (the players or the sound server), so
    // none of them runs on the thread that delivered the call.
    table.add(
        {"media_next", {}, CommandThread::worker, false, [&sessions, &keys](const CommandArgs&) {
             media_next(sessions, keys);
             return reply_null();
         }});
    table.add(
        {"media_prev", {}, CommandThread::worker, false, [&sessions, &keys](const CommandArgs&) {
             media_prev(sessions, keys);
             return reply_null();
         }});
    table.add({"media_play_pause",
               {},
               CommandThread::worker,
               false,
               [&sessions, &keys](const CommandArgs&) {
                   media_play_pause(sessions, keys);
                   return reply_null();
               }});
    table.add({"media_seek",
               {arg::i64("positionMs")},
               CommandThread::worker,
               false,
               [&sessions](const CommandArgs& args) {
                   return reply_null_or_error(media_seek(sessions, args.i64("positionMs")));
               }});
    table.add({"media_get_volume", {}, CommandThread::worker, false, [&volume](const CommandArgs&) {
                   const VolumeReading reading = media_get_volume(volume);
                   // The reading holds either an error text or a level. The text is ruled out
                   // first, because std::get<float> throws when the variant holds the other one.
                   if (const auto* error = std::get_if<std::string>(&reading)) {
                       return reply_error(*error);
                   }
                   return reply_f32(std::get<float>(reading));
               }});
    table.add({"media_set_volume",
               {arg::f32("volume")},
               CommandThread::worker,
               false,
               [&volume](const CommandArgs& args) {
                   return reply_null_or_error(media_set_volume(volume, args.f32("volume")));
               }});
}

} // namespace capsulon
