#pragma once
// The media loop as the program runs it: the real track reading, cover-art
// threads and lyric lookups bound to the loop's hooks.
#include "lyrics/lyric_endpoints.h"
#include "media/cover_art.h"
#include "media/media_loop.h"
#include "platform/media_sessions.h"
#include "platform/player_windows.h"

#include <memory>
#include <string>

namespace capsulon {

struct MediaLoopSources {
    std::shared_ptr<MediaSessions> sessions;
    std::shared_ptr<PlayerWindowTitles> windows;
    LyricEndpoints lyric_endpoints{};
    // Decodes and scales covers to what the capsule shows; none: sent as read.
    CoverScale scale_cover;
};

// `events` must live as long as the process: cover-art threads are not joined.
MediaLoopDeps make_media_loop_deps(Cell<std::string> lyric_mode, Flag media_present,
                                   Counter lyric_generation, LyricFetchSlot lyric_fetch_slot,
                                   EventSink& events, const MediaLoopSources& sources);

} // namespace capsulon
