#pragma once
// The playback and master-volume commands: media_next, media_prev,
// media_play_pause, media_seek, media_get_volume and media_set_volume.
#include "app/command_table.h"
#include "media/media_command_services.h"
#include "platform/master_volume.h"

#include <cstdint>
#include <optional>
#include <string>

namespace capsulon {

// To the chosen session, or as the media key when there is none.
void media_next(MediaSessions& sessions, KeySender& keys);
void media_prev(MediaSessions& sessions, KeySender& keys);
void media_play_pause(MediaSessions& sessions, KeySender& keys);
// "没有活跃的媒体会话" without a session; "Seek 失败: {}" when the player
// cannot be asked.
std::optional<std::string> media_seek(MediaSessions& sessions, std::int64_t position_ms);
VolumeReading media_get_volume(MasterVolume& volume);
// The level is clamped to 0 … 1 first.
std::optional<std::string> media_set_volume(MasterVolume& volume, float level);

void add_media_commands(CommandTable& table, const MediaCommandServices& services);

} // namespace capsulon
