#include "lyrics/lyric_fetch.h"

#include "app/thread_name.h"
#include "lyrics/lyric_services.h"

#include <pthread.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace capsulon {

namespace {

// Everything a lookup thread owns: copies of the track and handles to the cells.
struct LyricFetchJob {
    std::string title;
    std::string artist;
    std::uint64_t generation = 0;
    Counter lyric_generation;
    LyricFetchSlot slot;
    LyricEndpoints endpoints;
};

void* run_lyric_fetch_job(void* data) {
    const std::unique_ptr<LyricFetchJob> job(static_cast<LyricFetchJob*>(data));
    // Named from inside: a detached thread's handle may be gone once it has ended.
    name_current_thread("lyric-fetch");
    try {
        lyric_fetch_thread(job->title, job->artist, job->generation, job->lyric_generation,
                           job->slot, job->endpoints);
    } catch (...) {
        // Out of memory at worst: the track then stays without lyrics.
    }
    return nullptr;
}

} // namespace

void lyric_fetch_thread(const std::string& title, const std::string& artist,
                        std::uint64_t generation, const Counter& lyric_generation,
                        const LyricFetchSlot& slot, const LyricEndpoints& endpoints) {
    const auto still_current = [&] { return lyric_generation->load() == generation; };

    std::optional<std::vector<LyricLine>> lyrics;
    if (still_current()) {
        lyrics = fetch_lrclib_lyrics(title, artist, endpoints);
        if (!lyrics && still_current()) {
            lyrics = fetch_music_service_lyrics(title, artist, endpoints);
        }
    }
    // A result for a replaced track is of no use to anyone.
    if (!still_current()) {
        return;
    }
    LyricFetchResult result;
    result.generation = generation;
    result.not_found = !lyrics.has_value();
    if (lyrics) {
        result.lines = std::move(*lyrics);
    }
    slot->set(std::move(result));
}

bool start_lyric_fetch(std::string title, std::string artist, std::uint64_t generation,
                       Counter lyric_generation, LyricFetchSlot slot,
                       const LyricEndpoints& endpoints) {
    auto job = std::make_unique<LyricFetchJob>(
        LyricFetchJob{std::move(title), std::move(artist), generation, std::move(lyric_generation),
                      std::move(slot), endpoints});

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    int error = pthread_attr_setstacksize(&attributes, lyric_fetch_stack_bytes);
    if (error == 0) {
        error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    }
    pthread_t thread{};
    if (error == 0) {
        error = pthread_create(&thread, &attributes, run_lyric_fetch_job, job.get());
    }
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        return false;
    }
    static_cast<void>(job.release()); // the thread owns it now
    return true;
}

} // namespace capsulon
