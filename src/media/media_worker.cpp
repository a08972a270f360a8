/*
 * Builds the hooks through which the media loop reads tracks, starts cover reads and looks up
 * lyrics. The three cover hooks share one read order, which lets a later read or track void
 * earlier reads. The hooks own or copy what they use, except the event sink, which they hold by
 * reference.
 */
#include "media/media_worker.h"

#include "lyrics/lyric_fetch.h"
#include "media/cover_art.h"
#include "media/current_track.h"

#include <memory>
#include <utility>

namespace capsulon {

MediaLoopDeps make_media_loop_deps(Cell<std::string> lyric_mode, Flag media_present,
                                   Counter lyric_generation, LyricFetchSlot lyric_fetch_slot,
                                   EventSink& events, const MediaLoopSources& sources) {
    // Copied out of `sources`, which is only borrowed for this call, while the hooks run long
    // after it.
    std::shared_ptr<MediaSessions> sessions = sources.sessions;
    std::shared_ptr<PlayerWindowTitles> windows = sources.windows;
    const LyricEndpoints endpoints = sources.lyric_endpoints;
    const CoverScale scale = sources.scale_cover;
    // A new read, or a new track, voids the reads on their way: an older one
    // gives up before its costly steps and never reaches the page.
    const auto cover_reads = std::make_shared<CoverReadOrder>();
    // The values are matched to the fields by position, so their order must follow MediaLoopDeps.
    // The generation counter and the result slot are copied, not moved, because the last hook
    // captures them again.
    return MediaLoopDeps{
        std::move(lyric_mode),
        std::move(media_present),
        lyric_generation,
        lyric_fetch_slot,
        events,
        [sessions, windows] {
            std::optional<FollowedTrack> track = current_followed_track(*sessions, *windows);
            if (track) {
                // Covers compare by url and version, so a player that rewrites the same file still
                // gives the loop a cover unequal to the one it asked for, and a new read starts.
                track->cover.version = file_cover_version(track->cover.url);
            }
            return track;
        },
        [sessions](const std::string& player) {
            return session_offers_track(sessions->list_sessions(), player);
        },
        [&events, scale, cover_reads](const CoverName& cover) {
            // A thread that cannot start means no new cover.
            (void)start_thumbnail_thread(cover.url, fetch_cover_with_shared_client, events, scale,
                                         CoverTicket{cover_reads, cover_reads->begin(cover)});
        },
        [cover_reads] { cover_reads->void_all(); },
        [cover_reads](const CoverName& keep,
                      const std::function<void(const std::optional<std::string>&)>& announce) {
            // On false the loop forgets which cover it asked for, so its next cover step can start
            // a read for the new track.
            return cover_reads->carry_over(keep, announce);
        },
        [lyric_generation, lyric_fetch_slot,
         endpoints](const std::string& title, const std::string& artist, std::uint64_t generation) {
            (void)start_lyric_fetch(title, artist, generation, lyric_generation, lyric_fetch_slot,
                                    endpoints);
        },
    };
}

} // namespace capsulon
