#pragma once
// The short-lived lookup thread that asks the lyric services for one track and
// leaves its result in the shared slot, unless the track was replaced meanwhile.
#include "app/cells.h"
#include "lyrics/lyric_endpoints.h"
#include "lyrics/lyric_fetch_slot.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace capsulon {

// Stack size of a lookup thread: well below the platform default.
inline constexpr std::size_t lyric_fetch_stack_bytes = 524288;

// The thread body: LRCLIB first, then the music service, storing a result only
// while `lyric_generation` still equals `generation`.
void lyric_fetch_thread(const std::string& title, const std::string& artist,
                        std::uint64_t generation, const Counter& lyric_generation,
                        const LyricFetchSlot& slot, const LyricEndpoints& endpoints);

// Starts a detached thread named "lyric-fetch" running lyric_fetch_thread with
// copies of every argument. Returns false when the thread could not be started;
// the caller may ignore that (the lookup then stays loading).
bool start_lyric_fetch(std::string title, std::string artist, std::uint64_t generation,
                       Counter lyric_generation, LyricFetchSlot slot,
                       const LyricEndpoints& endpoints);

} // namespace capsulon
