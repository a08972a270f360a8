#include "media/media_worker.h"

#include "lyrics/lyric_fetch.h"
#include "media/cover_art.h"
#include "media/current_track.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace capsulon {

MediaLoopDeps make_media_loop_deps(Cell<std::string> lyric_mode, Flag media_present,
                                   Counter lyric_generation, LyricFetchSlot lyric_fetch_slot,
                                   EventSink& events, const MediaLoopSources& sources) {
    std::shared_ptr<MediaSessions> sessions = sources.sessions;
    std::shared_ptr<PlayerWindowTitles> windows = sources.windows;
    const LyricEndpoints endpoints = sources.lyric_endpoints;
    const CoverScale scale = sources.scale_cover;
    // Each track change starts a cover read; an older one still running gives up
    // before its costly steps, since its cover would be replaced at once.
    const auto cover_reads = std::make_shared<std::atomic<std::uint64_t>>(0);
    return MediaLoopDeps{
        std::move(lyric_mode),
        std::move(media_present),
        lyric_generation,
        lyric_fetch_slot,
        events,
        [sessions, windows] { return current_media_info(*sessions, *windows); },
        [sessions, &events, scale, cover_reads] {
            const std::uint64_t read = cover_reads->fetch_add(1) + 1;
            // A thread that cannot start means no cover for this track.
            (void)start_thumbnail_thread(
                sessions, fetch_cover_with_shared_client, events, scale,
                [cover_reads, read] { return cover_reads->load() != read; });
        },
        [lyric_generation, lyric_fetch_slot,
         endpoints](const std::string& title, const std::string& artist, std::uint64_t generation) {
            (void)start_lyric_fetch(title, artist, generation, lyric_generation, lyric_fetch_slot,
                                    endpoints);
        },
    };
}

} // namespace capsulon
