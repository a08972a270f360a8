/*
 * Runs blocking HTTP requests through libcurl and either collects the response or feeds its body
 * line by line to a handler. Both ways of sending fill a Transfer and call perform, which takes an
 * easy handle from the Pool, lets prepare set its options, runs it and turns the result into an
 * optional error text. Meanwhile libcurl's callbacks write into the Transfer, so the Transfer, the
 * request and the header list must outlive the run. Threads that use one client meet in the Pool,
 * which has separate locks for shared DNS and TLS data and for idle handles.
 */
#include "app/http_client.h"

#include "app/redirect_guard.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>

namespace capsulon {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// libcurl does not free a share that an easy handle still uses, and the result is dropped here, so
// the handles have to go first, as ~Pool arranges.
struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, so a non-ASCII char has
               // to pass through unsigned char.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool has_header(const HttpRequest& request, std::string_view name) {
    return std::any_of(
        request.headers.begin(), request.headers.end(),
        [&](const HttpHeader& header) { return equals_ignoring_case(header.name, name); });
}

// Strips blanks on both sides and, at the end only, the line break that libcurl leaves on a header
// line: " text/html\r\n" gives "text/html". The result points into the argument's memory.
std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::string over_cap_error(std::size_t cap) {
    return "response body is larger than " + std::to_string(cap) + " bytes";
}

// One request in flight: collects the response or hands lines on.
struct Transfer {
    // Limits the whole body when it is collected, but only the unfinished line when lines are
    // streamed, so a stream may exceed it in total.
    std::size_t cap = 0;
    const HttpLineHandler* on_line = nullptr; // streaming when set
    HttpResponse response;
    bool saw_status = false;
    // This flag and the next record why a callback broke off, since libcurl reports the same write
    // error for both; perform reads them afterwards.
    bool over_cap = false;
    bool stopped = false;
    // The start of a line whose "\n" has not arrived yet, carried from one chunk to the next.
    std::string partial_line;
    std::optional<SameOriginRedirects> redirects; // set when only those are followed

    // Depends on the status of the current response, which is known before its body arrives. A 404
    // to a streaming request is therefore collected into response.body.
    bool streams_lines() const { return on_line != nullptr && response.is_success(); }

    // False stops the transfer.
    bool on_header_line(std::string_view line) {
        if (line.starts_with("HTTP/")) {
            // A new response begins (after a redirect or "100 Continue").
            response = HttpResponse{};
            saw_status = true;
            // Reads the digits after the first space: "HTTP/1.1 404 Not Found" and "HTTP/2 404"
            // both give 404. Without a space the loop does not run and the status stays 0.
            const auto space = line.find(' ');
            int status = 0;
            for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
                 i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
                status = status * 10 + (line[i] - '0');
            response.status = status;
            response.reason = reason_phrase(status);
            return true;
        }
        // The guard gets the line with the status it belongs to, and a refusal ends the transfer
        // here, before libcurl can follow the redirect.
        if (redirects && !redirects->allows(response.status, line))
            return false;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return true;
        response.headers.push_back({std::string(trim_spaces(line.substr(0, colon))),
                                    std::string(trim_spaces(line.substr(colon + 1)))});
        return true;
    }

    // False stops the transfer.
    bool on_body(std::string_view data) {
        if (!streams_lines()) {
            // Tested before appending, so the collected body does not grow past the cap; exactly
            // cap bytes still pass.
            if (response.body.size() + data.size() > cap) {
                over_cap = true;
                return false;
            }
            response.body.append(data);
            return true;
        }
        // A chunk can hold several lines and parts of lines. With "x" left over and "a\nb\nc"
        // arriving, the handler gets "xa" and "b", and "c" waits in partial_line.
        while (!data.empty()) {
            const auto newline = data.find('\n');
            if (newline == std::string_view::npos) {
                if (partial_line.size() + data.size() > cap) {
                    over_cap = true;
                    return false;
                }
                partial_line.append(data);
                return true;
            }
            partial_line.append(data.substr(0, newline));
            data.remove_prefix(newline + 1);
            if (!deliver_partial_line())
                return false;
        }
        return true;
    }

    // Swaps the line out before the call, so partial_line is empty for the next one whatever the
    // handler answers. The "\r" is removed from the joined line, which also covers "\r" and "\n"
    // arriving in different chunks. Empty lines are delivered too.
    bool deliver_partial_line() {
        std::string line;
        line.swap(partial_line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!(*on_line)(line)) {
            stopped = true;
            return false;
        }
        return true;
    }

    // Static because a C callback has no object; libcurl passes the Transfer back as self.
    // Returning anything but the byte count makes libcurl abort with CURLE_WRITE_ERROR.
    static size_t header_callback(char* data, size_t size, size_t count, void* self) {
        return static_cast<Transfer*>(self)->on_header_line(std::string_view(data, size * count))
                   ? size * count
                   : 0;
    }

    static size_t write_callback(char* data, size_t size, size_t count, void* self) {
        return static_cast<Transfer*>(self)->on_body(std::string_view(data, size * count))
                   ? size * count
                   : 0;
    }
};

// The global set-up runs once per process. Its result is kept, so after a failure every later
// create reports the same error instead of using a library that is not set up.
std::once_flag curl_initialised;
CURLcode curl_init_result = CURLE_OK;

} // namespace

// Returns a copy that outlives the response. A header that is present but empty gives "", not
// nullopt.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const HttpHeader& entry : headers) {
        if (equals_ignoring_case(entry.name, name))
            return entry.value;
    }
    return std::nullopt;
}

// What the requests of one client share. libcurl holds its address as callback data, so a Pool
// must stay where it was created; HttpClient therefore owns it through a pointer.
struct HttpClient::Pool {
    // One lock per kind of shared data (DNS cache, TLS sessions); the share
    // takes them until it is gone, so they are declared before it.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
    ShareHandle share;

    std::mutex idle_mutex;
    // A handle is listed only while no request uses it, which keeps two threads from driving the
    // same one.
    std::map<std::string, std::vector<EasyHandle>> idle; // by origin

    ~Pool() {
        idle.clear(); // the easy handles must leave the share first
        share.reset();
    }

    // libcurl calls this pair around its access to shared data. The kind of data is the index, so
    // DNS and TLS session access do not block each other. The access mode is ignored, so readers
    // exclude one another as well.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* pool) {
        static_cast<Pool*>(pool)->share_locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* pool) {
        static_cast<Pool*>(pool)->share_locks[static_cast<std::size_t>(data)].unlock();
    }

    // Hands out the handle returned last, whose connection has been idle for the shortest time. A
    // new handle is made after the lock is released; it is null if libcurl fails, which perform
    // checks.
    EasyHandle take(const std::string& origin) {
        {
            const std::lock_guard lock(idle_mutex);
            if (const auto found = idle.find(origin);
                found != idle.end() && !found->second.empty()) {
                EasyHandle handle = std::move(found->second.back());
                found->second.pop_back();
                return handle;
            }
        }
        return EasyHandle(curl_easy_init());
    }

    // Keeps the handle, and with it its one live connection, while the
    // origin has room; otherwise closing it closes the connection.
    void give_back(const std::string& origin, EasyHandle handle, std::size_t max_idle) {
        if (origin.empty())
            return;
        const std::lock_guard lock(idle_mutex);
        auto& handles = idle[origin];
        // With max_idle 2 and two handles waiting, a third is not moved and closes when the
        // parameter is destroyed. With 0 none is kept.
        if (handles.size() < max_idle)
            handles.push_back(std::move(handle));
    }
};

HttpResult<std::unique_ptr<HttpClient>> HttpClient::create(HttpClientConfig config) {
    using Result = HttpResult<std::unique_ptr<HttpClient>>;
    std::call_once(curl_initialised, [] { curl_init_result = curl_global_init(CURL_GLOBAL_ALL); });
    if (curl_init_result != CURLE_OK)
        return Result::failure(curl_easy_strerror(curl_init_result));

    auto pool = std::make_unique<Pool>();
    pool->share.reset(curl_share_init());
    if (!pool->share)
        return Result::failure("cannot create a connection share");
    CURLSH* share = pool->share.get();
    // The share needs its locks and their user data before any handle uses it. The address stays
    // valid because moving the unique_ptr later does not move the Pool. Connections are not
    // shared: each easy handle keeps its own.
    if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_USERDATA, pool.get()) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK)
        return Result::failure("cannot set up the connection share");
    return Result::success(
        std::make_unique<HttpClient>(ConstructionKey{}, config, std::move(pool)));
}

HttpClient::HttpClient(ConstructionKey, HttpClientConfig config, std::unique_ptr<Pool> pool)
    : config_(config), pool_(std::move(pool)) {}

// Defined here because destroying the unique_ptr needs the complete Pool, which the header only
// declares.
HttpClient::~HttpClient() = default;

namespace {

// Sets every option of one request; the handle was reset before.
std::optional<std::string> prepare(CURL* handle, const HttpRequest& request,
                                   const HttpClientConfig& config, CURLSH* share,
                                   Transfer& transfer, curl_slist*& header_list,
                                   char* error_buffer) {
    const long timeout_ms = static_cast<long>(request.timeout.value_or(config.timeout).count());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_SHARE, share);
    // With one connection per handle, max_idle_per_host, which counts handles, also bounds the
    // idle connections.
    curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, 1L);
    // Keeps libcurl from using signals for time-outs, which would disturb a program with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // Without these two limits libcurl would also accept other schemes it was built with, such as
    // ftp.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms);
    if (config.connect_timeout)
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(config.connect_timeout->count()));
    // Lets libcurl refuse a body whose announced length is over the cap before reading it; on_body
    // catches those without a length. 0 turns the check off for streams, which have no total
    // limit.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                     transfer.on_line ? curl_off_t{0} : static_cast<curl_off_t>(transfer.cap));
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

    const std::string& method = request.method;
    // An empty POST, PUT or PATCH counts as having a body, so that a length of 0 is sent. Other
    // methods count only with a non-empty body.
    const bool sends_body =
        !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    if (method == "GET" && !sends_body) {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        if (sends_body) {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
            // libcurl keeps this pointer without copying, so the body must stay unchanged until
            // the run ends. The size is set separately because the body may contain zero bytes.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        }
        // Setting POSTFIELDS turns the request into a POST, so any other method has to put its own
        // name over that. A DELETE without a body comes here with nothing but its name.
        if (method != "POST")
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    for (const HttpHeader& header : request.headers) {
        // A line break would end the header and begin another, and a colon in the name would shift
        // where the value starts, so either fails the request before anything is sent.
        if (header.name.find_first_of(":\r\n") != std::string::npos ||
            header.value.find_first_of("\r\n") != std::string::npos)
            return "invalid header \"" + header.name + "\"";
        // "Name;" is how the library sends a header with an empty value.
        const std::string line =
            header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        // A failed append returns null and leaves the old list intact. Assigning only a good
        // result keeps header_list pointing at everything built so far, which perform frees.
        curl_slist* extended = curl_slist_append(header_list, line.c_str());
        if (!extended)
            return "out of memory";
        header_list = extended;
    }
    // The library would add these on its own; a request carries only what the caller set.
    for (const char* suppressed : {"Expect", "Content-Type"}) {
        if (sends_body && !has_header(request, suppressed)) {
            // A name followed by a bare colon tells libcurl to leave out its own header of that
            // name.
            curl_slist* extended =
                curl_slist_append(header_list, (std::string(suppressed) + ":").c_str());
            if (!extended)
                return "out of memory";
            header_list = extended;
        }
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list);
    return std::nullopt;
}

std::string describe(CURLcode code, const char* error_buffer) {
    std::string text = curl_easy_strerror(code);
    // The buffer is zeroed before the run, so an empty one means libcurl gave no details and the
    // general text stands alone.
    if (error_buffer[0] != '\0') {
        text += ": ";
        text += error_buffer;
    }
    return text;
}

// No error means either a finished transfer or one that the handler stopped; Transfer::stopped
// tells them apart.
struct Outcome {
    std::optional<std::string> error;
};

} // namespace

namespace {
// Runs one request on a pooled handle; shared by send and send_streaming.
Outcome perform(HttpClient::Pool& pool, const HttpClientConfig& config, const HttpRequest& request,
                Transfer& transfer) {
    // Idle connections wait under their origin.
    const std::string origin = url_origin(request.url);
    EasyHandle handle = pool.take(origin);
    if (!handle)
        return {"cannot create a request handle"};
    curl_easy_reset(handle.get()); // keeps the live connection
    if (config.same_origin_redirects_only)
        transfer.redirects.emplace(request.url);

    curl_slist* raw_headers = nullptr;
    std::array<char, CURL_ERROR_SIZE> error_buffer{};
    auto prepared = prepare(handle.get(), request, config, pool.share.get(), transfer, raw_headers,
                            error_buffer.data());
    // Takes ownership before the error check, because prepare can fail after adding some headers.
    const HeaderList headers(raw_headers);
    if (prepared)
        return {std::move(prepared)};

    const CURLcode code = curl_easy_perform(handle.get());
    char* effective_url = nullptr;
    curl_easy_getinfo(handle.get(), CURLINFO_EFFECTIVE_URL, &effective_url);
    const std::string effective_origin = effective_url ? url_origin(effective_url) : origin;
    char* unfollowed_redirect = nullptr;
    curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &unfollowed_redirect);
    const std::string unfollowed_target = unfollowed_redirect ? unfollowed_redirect : "";
    // Drops the pointers into this call's buffers; the connection stays.
    curl_easy_reset(handle.get());

    Outcome outcome;
    if (code == CURLE_OK) {
        // A last line without "\n" is still waiting here. After a failed transfer such a fragment
        // is not delivered.
        if (transfer.streams_lines() && !transfer.partial_line.empty())
            transfer.deliver_partial_line();
    } else if (transfer.redirects && transfer.redirects->refusal()) {
        // Tested before the general cases because libcurl reports a refusal in the header callback
        // as a mere write error.
        outcome.error = *transfer.redirects->refusal();
    } else if (code == CURLE_TOO_MANY_REDIRECTS) {
        outcome.error = too_many_redirects_error(transfer.response.status, unfollowed_target);
    } else if (transfer.stopped) {
        // The handler asked to stop; that is no failure.
    } else if (transfer.over_cap || code == CURLE_FILESIZE_EXCEEDED) {
        // The flag comes from on_body and the code from the length check set in prepare; both give
        // the same text.
        outcome.error = over_cap_error(transfer.cap);
    } else {
        outcome.error = describe(code, error_buffer.data());
    }
    // A handle whose transfer broke off may hold a half-read connection.
    if (code == CURLE_OK)
        pool.give_back(effective_origin, std::move(handle), config.max_idle_per_host);
    return outcome;
}
} // namespace

HttpResult<HttpResponse> HttpClient::send(const HttpRequest& request) const {
    Transfer transfer;
    transfer.cap = request.max_body_bytes.value_or(config_.max_body_bytes);
    Outcome outcome = perform(*pool_, config_, request, transfer);
    if (outcome.error)
        return HttpResult<HttpResponse>::failure(std::move(*outcome.error));
    return HttpResult<HttpResponse>::success(std::move(transfer.response));
}

HttpStreamResult HttpClient::send_streaming(const HttpRequest& request,
                                            const HttpLineHandler& on_line) const {
    Transfer transfer;
    transfer.cap = request.max_body_bytes.value_or(config_.max_body_bytes);
    transfer.on_line = &on_line;
    Outcome outcome = perform(*pool_, config_, request, transfer);
    HttpStreamResult result;
    // Handed over even beside an error, so the caller keeps the status and headers of a stream
    // that broke off midway.
    if (transfer.saw_status)
        result.response = std::move(transfer.response);
    result.error = std::move(outcome.error);
    result.stopped_by_handler = transfer.stopped;
    return result;
}

// client owns the object and ready publishes it. ready changes once, from null to the client, so a
// pointer from get stays valid as long as the LazyHttpClient lives.
struct LazyHttpClient::State {
    Builder builder;
    std::mutex build_mutex;
    std::atomic<HttpClient*> ready{nullptr};
    std::unique_ptr<HttpClient> client;
};

LazyHttpClient::LazyHttpClient(Builder builder) : state_(std::make_unique<State>()) {
    state_->builder = std::move(builder);
}

LazyHttpClient::~LazyHttpClient() = default;

HttpResult<HttpClient*> LazyHttpClient::get() {
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees the finished client, without taking the mutex.
    if (HttpClient* client = state_->ready.load(std::memory_order_acquire))
        return HttpResult<HttpClient*>::success(client);
    const std::lock_guard lock(state_->build_mutex);
    // Another thread may have finished the build during the wait for the mutex. Without this
    // second look the client would be built again and replace one already in use.
    if (HttpClient* client = state_->ready.load(std::memory_order_acquire))
        return HttpResult<HttpClient*>::success(client);
    // Runs with build_mutex held, so a builder must not call get on the same object.
    auto built = state_->builder();
    if (!built)
        return HttpResult<HttpClient*>::failure("failed to create http client: " + built.error());
    if (!built.value())
        return HttpResult<HttpClient*>::failure("failed to create http client: no client");
    state_->client = std::move(built.value());
    state_->ready.store(state_->client.get(), std::memory_order_release);
    return HttpResult<HttpClient*>::success(state_->client.get());
}

HttpResult<HttpClient*> shared_http_client() {
    static LazyHttpClient shared([] { return HttpClient::create(); });
    return shared.get();
}

std::string reason_phrase(int status) {
    // Built on the first call and only read afterwards, so concurrent transfers need no lock for
    // it.
    static const std::map<int, std::string_view> phrases{
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    const auto found = phrases.find(status);
    return found == phrases.end() ? std::string() : std::string(found->second);
}

std::string status_text(int status) {
    const std::string phrase = reason_phrase(status);
    return std::to_string(status) + " " + (phrase.empty() ? "<unknown status code>" : phrase);
}

// Encodes "/" and "%" too, so it suits a single URL component, not a whole URL, and a second pass
// would turn "%20" into "%2520".
std::string percent_encode(std::string_view text) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // A negative char would give a wrong index after the shift. As unsigned, 0xE9 splits into
        // 14 and 9 and becomes "%E9".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

} // namespace capsulon
