#pragma once
#include <cstdint>
#include <string>

namespace capsulon {

// The track that plays now, as the media loop and the pages see it.
struct MediaInfo {
    std::string title;
    std::string artist;           // may be empty
    std::int64_t duration_ms = 0; // 0 when not reported
    std::int64_t position_ms = 0; // 0 when not reported
    bool playing = false;

    bool operator==(const MediaInfo&) const = default;
};

} // namespace capsulon
