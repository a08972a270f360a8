#pragma once
// The cover of the playing track, read from where its session says it is and
// sent to the pages as a data URL.
#include "media/media_info.h"
#include "platform/event_sink.h"
#include "platform/media_sessions.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace capsulon {

// Covers above this size are not sent.
inline constexpr std::size_t max_cover_bytes = 10'000'000;
// The largest cover the capsule shows is 90 px wide; twice that stays sharp on
// a screen scaled by two.
inline constexpr int cover_shown_pixels = 180;
// An image that declares more pixels is refused before it is decoded: no cover
// needs it, and decoding it would take gigabytes.
inline constexpr std::uint64_t max_cover_pixel_count = 25'000'000;

// Decodes a cover and scales it to what the capsule shows (PNG or JPEG bytes);
// nothing when the image is refused or does not decode.
using CoverScale = std::function<std::optional<std::string>(std::string_view bytes)>;

// "image/png" when the bytes start with the PNG signature, else "image/jpeg".
std::string cover_mime_type(std::string_view bytes);
// Whether the bytes start like a PNG or a JPEG image.
bool is_png_or_jpeg(std::string_view bytes);
// Standard Base64 with padding and no line breaks.
std::string base64_encode(std::string_view bytes);
// "data:{mime};base64,{data}".
std::string cover_data_url(std::string_view bytes);

// The local path of a "file://" URL (host empty or "localhost"), percent-decoded.
std::optional<std::string> file_url_path(std::string_view url);
// A regular file of 1 … max_cover_bytes that is a PNG or JPEG image; anything
// else (a device, a folder, a missing file, other content) is no cover.
std::optional<std::string> read_cover_file(const std::string& path);

// Fetches an http(s) cover; nothing on any failure.
using CoverHttpFetch = std::function<std::optional<std::string>(const std::string& url)>;
// Through the shared client, the body capped at max_cover_bytes.
std::optional<std::string> fetch_cover_with_shared_client(const std::string& url);

// The cover's bytes behind a session's cover URL: file or http(s), 1 …
// max_cover_bytes; other schemes give nothing.
std::optional<std::string> load_cover_bytes(std::string_view url, const CoverHttpFetch& fetch);

// The chosen session's cover as a data URL; nothing when there is none.
std::optional<std::string> read_cover_thumbnail(MediaSessions& sessions,
                                                const CoverHttpFetch& fetch);

// The state of a local cover file now (device, inode, size and modification
// time); empty for another address or a file that cannot be looked at.
std::string file_cover_version(std::string_view url);

// Cover reads in the order they begin: each new read, and each new track,
// voids the reads before it, so the page is left with the newest cover. It
// also knows which cover the pages show, so that a new track that keeps it
// can carry it along.
struct CoverReadOrder {
    // A new read of `cover`, voiding those before it; its number.
    std::uint64_t begin(const CoverName& cover = {});
    // Voids every read on its way; the pages keep what they show.
    void void_all();
    // A new track goes out through `announce`, given the data URL of `keep`
    // when the pages show that cover, which they then keep. Every read on its
    // way is voided but one of `keep`, which then brings the cover after the
    // track. True when `keep`'s cover is shown or on its way. No cover goes
    // out meanwhile, so none of the track before follows the new one.
    bool carry_over(const CoverName& keep,
                    const std::function<void(const std::optional<std::string>&)>& announce);
    bool is_newest(std::uint64_t read) const;
    // Runs `send` while `read` is the newest, and notes `data_url` as the
    // cover the pages show. A void or a new read waits until it is done, so
    // nothing voided goes out after it.
    void send_if_newest(std::uint64_t read, const std::string& data_url,
                        const std::function<void()>& send);

    mutable std::mutex mutex;
    std::uint64_t newest = 0;
    CoverName newest_cover;     // what the newest read reads; no url after a void
    bool newest_sent = false;   // ... and that it went out
    CoverName shown_cover;      // what the pages show; no url when none or unknown
    std::string shown_data_url; // its data URL
};

// One read's place in its order; none: nothing voids it.
struct CoverTicket {
    std::shared_ptr<CoverReadOrder> order;
    std::uint64_t read = 0;
};

// Reads the cover at `url`, scales it with `scale` (none: sent as read) and
// sends "media-thumbnail" when there is one; stops without sending once a
// newer read has begun or its track is no longer shown.
void thumbnail_thread(const std::string& url, const CoverHttpFetch& fetch, EventSink& events,
                      const CoverScale& scale = nullptr, const CoverTicket& ticket = {});

// Runs thumbnail_thread on a detached thread named "thumb-fetch". `events`
// must outlive the thread; false when the thread could not be started.
bool start_thumbnail_thread(std::string url, CoverHttpFetch fetch, EventSink& events,
                            CoverScale scale = nullptr, CoverTicket ticket = {});

} // namespace capsulon
