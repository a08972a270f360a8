/*
 * Turns a session's cover address into image bytes and sends them to the pages as a data URL.
 * `thumbnail_thread` loads, optionally scales, encodes and emits, while `CoverReadOrder` numbers
 * the reads so that an overtaken one stays silent. The number from `begin` travels with the read
 * in its ticket. One mutex is held while a ticketed cover goes out and while a track is announced,
 * so the two cannot interleave.
 */
#include "media/cover_art.h"

#include "app/event_payloads.h"
#include "app/events.h"
#include "app/http_client.h"
#include "app/thread_name.h"
#include "media/current_track.h"
#include "app/outside_file.h"
#include "media/player_title.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <system_error>
#include <thread>

namespace capsulon {
namespace {

constexpr std::string_view png_signature{"\x89PNG", 4};
constexpr std::string_view jpeg_signature{"\xFF\xD8\xFF", 3};

// The -1 for anything but a hex digit lets `percent_decode` refuse a malformed escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must be there: in "a%4" the sign is at 1 and 1 + 2 reaches the size 3, so
        // the text is refused. "%41" passes and gives 4 * 16 + 1 = 65, the letter "A".
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

// Only `text` is lowered, so `prefix` has to be passed in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == prefix;
}

} // namespace

std::string cover_mime_type(std::string_view bytes) {
    return bytes.starts_with(png_signature) ? "image/png" : "image/jpeg";
}

bool is_png_or_jpeg(std::string_view bytes) {
    return bytes.starts_with(png_signature) || bytes.starts_with(jpeg_signature);
}

std::string base64_encode(std::string_view bytes) {
    // Four characters for each started group of three bytes: 4 bytes need 4 * ((4 + 2) / 3) = 8.
    // The NUL that EVP_EncodeBlock adds falls on the terminator the string already has.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty()) {
        return text;
    }
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::string cover_data_url(std::string_view bytes) {
    return "data:" + cover_mime_type(bytes) + ";base64," + base64_encode(bytes);
}

std::optional<std::string> file_url_path(std::string_view url) {
    if (!starts_with_ignoring_case(url, "file://")) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(7);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && ascii_lower(host) != "localhost") {
        return std::nullopt;
    }
    rest = rest.substr(slash);
    // The query and fragment go before decoding, so an escaped "%3F" or "%23" stays part of the
    // file name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto path = percent_decode(rest);
    // A decoded "%00" would end the path early in C calls such as `stat`, which would then look at
    // a different file.
    if (!path || path->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> read_cover_file(const std::string& path) {
    auto file = read_outside_file(path, max_cover_bytes);
    auto* read = std::get_if<OutsideFile>(&file);
    if (read == nullptr || read->content.empty() || !is_png_or_jpeg(read->content)) {
        return std::nullopt;
    }
    return std::move(read->content);
}

std::optional<std::string> fetch_cover_with_shared_client(const std::string& url) {
    auto client = shared_http_client();
    if (!client) {
        return std::nullopt;
    }
    HttpRequest request;
    request.url = url;
    request.max_body_bytes = max_cover_bytes;
    auto response = client.value()->send(request);
    if (!response || !response->is_success()) {
        return std::nullopt;
    }
    return std::move(response->body);
}

std::optional<std::string> load_cover_bytes(std::string_view url, const CoverHttpFetch& fetch) {
    std::optional<std::string> bytes;
    if (auto path = file_url_path(url)) {
        bytes = read_cover_file(*path);
    } else if (starts_with_ignoring_case(url, "http://") ||
               starts_with_ignoring_case(url, "https://")) {
        if (fetch) {
            bytes = fetch(std::string(url));
        }
    }
    // `fetch` is supplied by the caller and may have its own limits, so the size is checked here
    // for every source.
    if (!bytes || bytes->empty() || bytes->size() > max_cover_bytes) {
        return std::nullopt;
    }
    return bytes;
}

// Runs on the caller's thread, takes no ticket and does not scale: the cover is encoded as it was
// read.
std::optional<std::string> read_cover_thumbnail(MediaSessions& sessions,
                                                const CoverHttpFetch& fetch) {
    const auto session = find_media_session(sessions);
    if (!session || session->cover_url.empty()) {
        return std::nullopt;
    }
    const auto bytes = load_cover_bytes(session->cover_url, fetch);
    if (!bytes) {
        return std::nullopt;
    }
    return cover_data_url(*bytes);
}

std::string file_cover_version(std::string_view url) {
    const auto path = file_url_path(url);
    struct stat status {};
    if (!path || ::stat(path->c_str(), &status) != 0) {
        return {};
    }
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
           std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

std::uint64_t CoverReadOrder::begin(const CoverName& cover) {
    const std::lock_guard lock(mutex);
    newest_cover = cover;
    newest_sent = false;
    // Incremented before it is returned, so the first read is 1 and a ticket's default 0 is never
    // handed out.
    return ++newest;
}

void CoverReadOrder::void_all() {
    const std::lock_guard lock(mutex);
    newest_cover = {};
    ++newest;
}

// `announce` runs with the mutex held, so it must not call back into this object: the mutex is not
// recursive.
bool CoverReadOrder::carry_over(
    const CoverName& keep, const std::function<void(const std::optional<std::string>&)>& announce) {
    const std::lock_guard lock(mutex);
    const bool wanted = !keep.url.empty();
    const bool shown = wanted && shown_cover == keep;
    // `newest_sent` tells a cover still being read from one that has already gone out.
    const bool on_its_way = wanted && !newest_sent && newest_cover == keep;
    // With read 7 of `keep` still running, `newest` stays 7 and its ticket remains good. Were read
    // 7 for another cover, `newest` would become 8 and that read could no longer send.
    if (!on_its_way) {
        newest_cover = {};
        ++newest;
    }
    if (shown) {
        announce(shown_data_url);
        return true;
    }
    // The pages show no cover once the track has gone out without one.
    shown_cover = {};
    shown_data_url.clear();
    announce(std::nullopt);
    return on_its_way;
}

// The answer can be outdated as soon as the lock is released. It serves to skip work early;
// `send_if_newest` makes the binding decision.
bool CoverReadOrder::is_newest(std::uint64_t read) const {
    const std::lock_guard lock(mutex);
    return read == newest;
}

void CoverReadOrder::send_if_newest(std::uint64_t read, const std::string& data_url,
                                    const std::function<void()>& send) {
    const std::lock_guard lock(mutex);
    if (read == newest) {
        // The shown cover is noted only after `send` returns, so an exception from it leaves the
        // record as it was. Like `announce`, `send` must not call back into this object.
        send();
        newest_sent = true;
        shown_cover = newest_cover;
        shown_data_url = data_url;
    }
}

void thumbnail_thread(const std::string& url, const CoverHttpFetch& fetch, EventSink& events,
                      const CoverScale& scale, const CoverTicket& ticket) {
    // A read without an order is never voided. Otherwise this is asked after loading and again
    // after scaling, the two steps that can take long.
    const auto voided = [&] { return ticket.order && !ticket.order->is_newest(ticket.read); };
    auto bytes = load_cover_bytes(url, fetch);
    if (!bytes || voided()) {
        return;
    }
    if (scale) {
        bytes = scale(*bytes);
        if (!bytes || voided()) {
            return;
        }
    }
    // Encoded before the mutex is taken, so a new track waiting for it is not held up by the
    // Base64 work.
    const Json payload = media_thumbnail_payload(cover_mime_type(*bytes), base64_encode(*bytes));
    // A failed emit is dropped: the page keeps the cover it has.
    const auto send = [&] { (void)emit_json_event(events, event_name::media_thumbnail, payload); };
    if (ticket.order) {
        // The data URL is read back from the payload, so what `carry_over` later announces is the
        // very text that was sent.
        ticket.order->send_if_newest(ticket.read, payload["thumbnail"].get<std::string>(), send);
    } else {
        send();
    }
}

bool start_thumbnail_thread(std::string url, CoverHttpFetch fetch, EventSink& events,
                            CoverScale scale, CoverTicket ticket) {
    try {
        // The detached thread outlives this call, so the closure owns the address, both functions
        // and the ticket, whose shared pointer keeps the order alive. Only `events` is held by
        // reference.
        start_named_thread("thumb-fetch", [url = std::move(url), fetch = std::move(fetch), &events,
                                           scale = std::move(scale), ticket = std::move(ticket)] {
            thumbnail_thread(url, fetch, events, scale, ticket);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace capsulon
