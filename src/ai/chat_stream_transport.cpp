/*
 * Posts a chat request with libcurl and hands the response to the caller line by line. The header
 * callback tracks the status, redirects and deadlines of the current response; the body callback
 * splits a 2xx body into lines or keeps a bounded error body. Both record when data last arrived,
 * and the driving loop uses that to end a silent transfer. All of them share one StreamTransfer,
 * which must be filled in before the loop starts. Afterwards its flags are read in a fixed order,
 * because an aborted callback looks like a plain write error to libcurl.
 */
#include "ai/chat_stream_transport.h"

#include "app/redirect_guard.h"
#include "app/utf8.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>

namespace capsulon {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

using Clock = std::chrono::steady_clock;

// How often a waiting transfer looks at the stop request.
constexpr std::chrono::milliseconds watch_interval{100};

// An empty line marks the end of one response's headers.
bool is_blank_line(std::string_view line) {
    return line == "\r\n" || line == "\n";
}

bool names_location(std::string_view line) {
    constexpr std::string_view name = "location:";
    return line.size() >= name.size() &&
           std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
               // The name is already in lower case, so lowering the received character is enough
               // for a match in any case.
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

struct StreamTransfer {
    // Both pointers refer to the caller's functions, which stay alive because the call blocks
    // until the transfer ends.
    const std::function<bool(std::string_view)>* on_line = nullptr;
    const std::function<bool()>* cancelled = nullptr;
    std::size_t max_line_bytes = 0;
    std::size_t max_error_body_bytes = 0;
    std::chrono::milliseconds error_body_timeout{0};
    Clock::time_point last_received = Clock::now();
    // Empty until the first status line arrives.
    std::optional<int> status;
    bool location_named = false; // by the current response
    std::optional<Clock::time_point> error_body_deadline;
    // Interim responses ("103 Early Hints") keep the line busy without
    // answering: together they may hold the final one back no longer than a
    // silence may.
    std::chrono::milliseconds interim_timeout{0};
    // Set by the first interim response and shared by those that follow it, so sending more of
    // them gains no time.
    std::optional<Clock::time_point> interim_deadline;
    bool interim_too_long = false;
    // The status decides which of the two it holds, and each new status line empties it.
    std::string pending; // an unfinished line, or the body of an error status
    ErrorBodyCut error_body_cut = ErrorBodyCut::none;
    bool line_too_large = false;
    bool stopped = false;
    CURLcode result = CURLE_OK;
    // The conversation never follows a redirect off the configured origin.
    std::optional<SameOriginRedirects> redirects;

    // A response without a status is no success.
    bool success() const { return status && *status >= 200 && *status <= 299; }

    // The error body's time runs from the end of the headers of a response
    // that is not followed by another.
    void start_error_body_clock() {
        // Later calls for the same response leave the deadline alone, so a body that trickles in
        // cannot extend its own time.
        if (!error_body_deadline) {
            error_body_deadline = Clock::now() + error_body_timeout;
        }
    }

    void on_headers_end() {
        const bool interim = *status >= 100 && *status <= 199;
        // A 3xx status without a Location header leads nowhere, so its body is treated as an error
        // body.
        const bool followed = *status >= 300 && *status <= 399 && location_named;
        if (!success() && !interim && !followed) {
            start_error_body_clock();
        }
    }

    // False stops the transfer.
    bool on_header_line(std::string_view line) {
        if (!line.starts_with("HTTP/")) {
            // Without a status there is nothing to judge a header by. The return also makes the
            // dereferences below and in on_headers_end valid.
            if (!status) {
                return true;
            }
            if (is_blank_line(line)) {
                on_headers_end();
                return true;
            }
            location_named = location_named || names_location(line);
            // A refusal returns false, which ends the transfer before the redirect is followed.
            return redirects->allows(*status, line);
        }
        // A new response begins (after a redirect or "100 Continue").
        int code = 0;
        // In "HTTP/1.1 200 OK" the digits start after the space and give 200. A line without a
        // space gives 0, which is not a success.
        const auto space = line.find(' ');
        for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
             i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
            code = code * 10 + (line[i] - '0');
        }
        status = code;
        // What was learned about the previous response must not affect this one: an old Location
        // or deadline would misjudge its body.
        location_named = false;
        error_body_deadline.reset();
        if (code >= 100 && code <= 199) {
            if (!interim_deadline) {
                interim_deadline = Clock::now() + interim_timeout;
            }
        } else {
            // A final response ends the wait, so an interim one after a redirect starts a fresh
            // period.
            interim_deadline.reset();
        }
        pending.clear();
        return true;
    }

    // Keeps what fits of an error body; false once it is full.
    bool keep_error_body(std::string_view data) {
        // Has no effect if the end of the headers already started the clock.
        start_error_body_clock();
        // Cannot underflow, as pending never grows beyond the limit here. With a limit of 10 and 8
        // bytes kept, 5 new bytes leave room for 2, and the body counts as too large.
        const std::size_t room = max_error_body_bytes - pending.size();
        if (data.size() <= room) {
            pending.append(data);
            return true;
        }
        pending.append(data.substr(0, room));
        error_body_cut = ErrorBodyCut::too_large;
        return false;
    }

    bool deliver(std::string line) {
        // The split at the newline leaves the "\r" of a CRLF ending behind.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The stop request is looked at before each line, so a stop takes effect even within a
        // large block that holds many lines.
        if ((*cancelled)() || !(*on_line)(line)) {
            stopped = true;
            return false;
        }
        return true;
    }

    // False stops the transfer.
    bool on_body(std::string_view data) {
        if (!success()) {
            return keep_error_body(data);
        }
        while (!data.empty()) {
            const auto newline = data.find('\n');
            // Without a newline the count is npos, and the piece is all that remains.
            const auto piece = data.substr(0, newline);
            // Checked before appending, so an endless line cannot grow the buffer past the limit.
            // The count covers what earlier blocks left and includes a trailing "\r".
            if (pending.size() + piece.size() > max_line_bytes) {
                line_too_large = true;
                return false;
            }
            pending.append(piece);
            // The line continues in the next block: "data: a" waits here until "b\n" completes it
            // as "data: ab".
            if (newline == std::string_view::npos) {
                return true;
            }
            data.remove_prefix(newline + 1);
            std::string line;
            // Leaves pending empty for the next line before this one is delivered.
            line.swap(pending);
            if (!deliver(std::move(line))) {
                return false;
            }
        }
        return true;
    }

    static size_t header_callback(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<StreamTransfer*>(self);
        transfer->last_received = Clock::now();
        // Returning another count than was received makes libcurl abort the transfer, which is how
        // a false result stops it.
        return transfer->on_header_line(std::string_view(data, size * count)) ? size * count : 0;
    }
    static size_t write_callback(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<StreamTransfer*>(self);
        transfer->last_received = Clock::now();
        return transfer->on_body(std::string_view(data, size * count)) ? size * count : 0;
    }
};

std::string describe(CURLcode code, const char* error_buffer) {
    std::string text = curl_easy_strerror(code);
    // libcurl does not fill the buffer for each error, so an empty one adds nothing.
    if (error_buffer[0] != '\0') {
        text += ": ";
        text += error_buffer;
    }
    return text;
}

std::string silence_error(std::chrono::milliseconds limit) {
    return std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) + ": nothing received for " +
           std::to_string(limit.count()) + " ms";
}

std::string interim_error(std::chrono::milliseconds limit) {
    return std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) +
           ": only interim responses for " + std::to_string(limit.count()) + " ms";
}

// Detaches the transfer from its driver before either is cleaned up.
struct AttachedTransfer {
    CURLM* multi;
    CURL* easy;
    ~AttachedTransfer() { curl_multi_remove_handle(multi, easy); }
};

// Runs the transfer to its end, a stop, a silence of `stall` since the last
// received byte (the start counts as one) or the end of an error body's time.
// Driving it here, rather than with libcurl's speed check, which averages over
// several seconds and overshoots, makes the limits exact. Returns the
// transfer's error text, if any.
std::optional<std::string> run_transfer(CURL* easy, StreamTransfer& transfer,
                                        std::chrono::milliseconds stall, const char* error_buffer) {
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
        return "cannot start the request";
    }
    // Declared after the multi handle and therefore destroyed before it, on each way out of the
    // loop.
    const AttachedTransfer attached{multi.get(), easy};
    // Restarts the silence clock, so time spent on setup does not count.
    transfer.last_received = Clock::now();
    for (;;) {
        int running = 0;
        CURLMcode driven = curl_multi_perform(multi.get(), &running);
        // This reports trouble with the driver itself. The transfer's own result arrives as a
        // message below.
        if (driven != CURLM_OK) {
            return curl_multi_strerror(driven);
        }
        // A finished transfer is handled before stops and deadlines, so a complete answer is not
        // reported as stopped or late.
        if (running == 0) {
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK) {
                    // Kept as a code too, because the caller has to recognise one particular
                    // failure.
                    transfer.result = message->data.result;
                    return describe(message->data.result, error_buffer);
                }
            }
            return std::nullopt;
        }
        if ((*transfer.cancelled)()) {
            transfer.stopped = true;
            return std::nullopt;
        }
        const auto now = Clock::now();
        if (transfer.error_body_deadline && now >= *transfer.error_body_deadline) {
            transfer.error_body_cut = ErrorBodyCut::too_slow;
            // No error is returned, because the part already read serves as the message.
            return std::nullopt;
        }
        if (transfer.interim_deadline && now >= *transfer.interim_deadline) {
            transfer.interim_too_long = true;
            return interim_error(transfer.interim_timeout);
        }
        const auto silence =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer.last_received);
        if (silence >= stall) {
            return silence_error(stall);
        }
        // Stays above zero, as a silence that reached the limit has returned. With a limit of
        // 30000 ms and 29950 ms of silence the wait is 50 ms, otherwise at most 100 ms.
        auto wait = std::min(watch_interval, stall - silence);
        for (const auto& deadline : {transfer.error_body_deadline, transfer.interim_deadline}) {
            if (deadline) {
                // Rounded up, because rounding down would give 0 ms just before the deadline and
                // make the loop spin.
                wait =
                    std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
            }
        }
        // Returns early when the connection has something to do, so the wait does not delay
        // incoming tokens.
        driven = curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
        if (driven != CURLM_OK) {
            return curl_multi_strerror(driven);
        }
    }
}

} // namespace

ChatStreamOutcome stream_chat_lines(const ChatStreamRequest& request,
                                    const std::function<bool(std::string_view line)>& on_line,
                                    const std::function<bool()>& cancelled) {
    static std::once_flag initialised;
    // Global setup must happen once before any handle is used. Threads that get here at the same
    // time wait for it to finish.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    ChatStreamOutcome outcome;
    const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        outcome.error = "cannot create a request handle";
        return outcome;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const HttpHeader& header : request.headers) {
        // A line break would let one header smuggle in another, and a colon in the name would move
        // the border between name and value.
        if (header.name.find_first_of(":\r\n") != std::string::npos ||
            header.value.find_first_of("\r\n") != std::string::npos) {
            outcome.error = "invalid header \"" + header.name + "\"";
            return outcome;
        }
        // A failed append returns null and leaves the old list untouched, so ownership changes
        // hands after the check.
        curl_slist* extended =
            curl_slist_append(headers.get(), (header.name + ": " + header.value).c_str());
        if (extended == nullptr) {
            outcome.error = "out of memory";
            return outcome;
        }
        // The extended list contains the old nodes. Without the release, reset would free the
        // nodes it has just been given.
        static_cast<void>(headers.release());
        headers.reset(extended);
    }
    // A header with no value removes the one libcurl would add itself, so a large body is not held
    // back waiting for "100 Continue". If this append fails, the request goes out without it.
    if (curl_slist* extended = curl_slist_append(headers.get(), "Expect:")) {
        static_cast<void>(headers.release());
        headers.reset(extended);
    }

    StreamTransfer transfer;
    transfer.on_line = &on_line;
    transfer.cancelled = &cancelled;
    transfer.max_line_bytes = request.max_line_bytes;
    transfer.max_error_body_bytes = request.max_error_body_bytes;
    transfer.error_body_timeout = request.error_body_timeout;
    transfer.interim_timeout = request.stall_timeout;
    // Needed before the transfer starts, because the header callback uses it without checking that
    // it is set.
    transfer.redirects.emplace(request.url);
    std::array<char, CURL_ERROR_SIZE> error_buffer{};
    CURL* easy = handle.get();
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer.data());
    // Keeps libcurl from using signals, which would affect the whole process and not just this
    // thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // libcurl follows redirects itself, while the header callback can still refuse each one when
    // its headers arrive.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // With an explicit size libcurl does not measure the body as a C string, so a zero byte would
    // not cut it short.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    // libcurl does not copy this data. It belongs to the request, which outlives the transfer.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &StreamTransfer::header_callback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &StreamTransfer::write_callback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

    const std::optional<std::string> error =
        run_transfer(easy, transfer, request.stall_timeout, error_buffer.data());
    // No answer came: the request failed on its way.
    if (const auto& refusal = transfer.redirects->refusal()) {
        // Comes first, because the refusal stopped the transfer from a callback and would
        // otherwise appear as a write error.
        outcome.error = *refusal;
        return outcome;
    }
    if (transfer.interim_too_long) {
        outcome.error = error;
        return outcome;
    }
    if (transfer.result == CURLE_TOO_MANY_REDIRECTS) {
        char* target = nullptr;
        // The text belongs to the handle and can be null, in which case the error is built with an
        // empty target.
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target);
        outcome.error =
            too_many_redirects_error(transfer.status.value_or(0), target != nullptr ? target : "");
        return outcome;
    }
    outcome.status = transfer.status;
    // The body may end without a newline, so the last line is still waiting. After an error or a
    // stop it may be incomplete and is dropped.
    if (!error && !transfer.stopped && transfer.success() && !transfer.pending.empty()) {
        std::string last;
        last.swap(transfer.pending);
        transfer.deliver(std::move(last));
    }
    // Read after that last delivery, which can itself set the flag.
    outcome.stopped = transfer.stopped;
    // An error body cut at its limit is no failure: what was read is the message.
    const bool error_body_cut = transfer.error_body_cut != ErrorBodyCut::none;
    // A stop and a full error body also end in a libcurl error, but both are intended outcomes and
    // not reported as failures.
    if (error && !transfer.stopped && !error_body_cut) {
        // The limit is named here, since libcurl's own text would mention just a failed write.
        outcome.error = transfer.line_too_large
                            ? "response line is larger than " +
                                  std::to_string(request.max_line_bytes) + " bytes"
                            : *error;
    }
    if (outcome.status && !transfer.success() && !outcome.error) {
        // The size limit can fall inside a character, so a cut body loses such a remainder, while
        // a complete one is passed on unchanged.
        outcome.error_body = error_body_cut ? std::string(without_cut_character(transfer.pending))
                                            : std::move(transfer.pending);
        outcome.error_body_cut = transfer.error_body_cut;
    }
    return outcome;
}

} // namespace capsulon
