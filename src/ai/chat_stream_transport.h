#pragma once
// The streamed chat request on a connection of its own. Unlike the shared
// client it limits each wait for data instead of the whole request (an
// answer may stream for minutes), and it can be called off while it waits.
#include "app/http_client.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

struct ChatStreamRequest {
    std::string url;
    std::vector<HttpHeader> headers; // sent in this order
    std::string body;                // sent with POST
    std::chrono::milliseconds connect_timeout{15000};
    // Longest silence allowed: from the start until the first byte arrives,
    // and then between received bytes. Also the longest time that interim
    // responses ("103 Early Hints") may keep coming before the final one.
    std::chrono::milliseconds stall_timeout{30000};
    std::size_t max_line_bytes = default_http_max_body_bytes;
    // The body of a status outside 200 … 299 is a message for a person, not a
    // stream: it is read up to this size and must end within this time of the
    // end of its headers; a service that goes on is not heard any further.
    std::size_t max_error_body_bytes = 64 * 1024;
    std::chrono::milliseconds error_body_timeout{30000};
};

// Why an error body ends before the service ended it.
enum class ErrorBodyCut { none, too_large, too_slow };

struct ChatStreamOutcome {
    // Set once a status line arrived.
    std::optional<int> status;
    // For a status outside 200 … 299: the body as far as it was read (cut as
    // `error_body_cut` says), or "" when reading it failed.
    std::string error_body;
    ErrorBodyCut error_body_cut = ErrorBodyCut::none;
    // A transport failure; with `status` set it happened while reading the body.
    std::optional<std::string> error;
    // Ended by `on_line` returning false or by `cancelled`; not a failure.
    bool stopped = false;
};

// Redirects are followed only within the request's scheme, host and port,
// and at most `max_redirects` of them; another ends the request with an error
// that names it, and no status.
// Lines end at "\n"; the "\n" and one "\r" before it are removed, and a last
// line without "\n" is delivered at the end of the body. Lines are delivered
// only for a 2xx status. `cancelled` is asked about at least every 100 ms
// while the request waits, and before every line.
ChatStreamOutcome stream_chat_lines(const ChatStreamRequest& request,
                                    const std::function<bool(std::string_view line)>& on_line,
                                    const std::function<bool()>& cancelled);

} // namespace capsulon
