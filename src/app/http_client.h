#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace capsulon {

struct HttpHeader {
    std::string name;
    std::string value;
    bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers; // sent in this order
    std::string body;                // sent when non-empty or the method is POST/PUT/PATCH
    std::optional<std::chrono::milliseconds> timeout; // overrides the client's; 0 = none
    std::optional<std::size_t> max_body_bytes;        // overrides the client's cap
};

struct HttpResponse {
    int status = 0;
    std::string reason;              // the standard phrase for the status, not the server's
    std::vector<HttpHeader> headers; // of the final response, after redirects
    std::string body;

    bool is_success() const { return status >= 200 && status <= 299; }
    // The first header of that name, ignoring case.
    std::optional<std::string> header(std::string_view name) const;
};

// A value or an error text.
template <typename T> class HttpResult {
  public:
    static HttpResult success(T value) {
        return HttpResult(std::in_place_index<0>, std::move(value));
    }
    static HttpResult failure(std::string error) {
        return HttpResult(std::in_place_index<1>, std::move(error));
    }
    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return std::get<1>(state_); }

  private:
    template <std::size_t I, typename V>
    HttpResult(std::in_place_index_t<I> index, V&& v) : state_(index, std::forward<V>(v)) {}
    std::variant<T, std::string> state_;
};

// Lines of a streamed body, without "\n" and a trailing "\r"; return false to stop.
using HttpLineHandler = std::function<bool(std::string_view line)>;

struct HttpStreamResult {
    // Set once the status and headers arrived. For a status outside 200 … 299
    // no line is delivered and `body` holds the whole (capped) body instead.
    std::optional<HttpResponse> response;
    // A transport failure; with `response` set it happened while reading the body.
    std::optional<std::string> error;
    bool stopped_by_handler = false;
};

inline constexpr std::chrono::milliseconds default_http_timeout{5000};
inline constexpr std::size_t default_http_idle_per_host = 2;
inline constexpr std::size_t default_http_max_body_bytes = 4 * 1024 * 1024;

struct HttpClientConfig {
    std::chrono::milliseconds timeout = default_http_timeout; // connect to end of body; 0 = none
    std::optional<std::chrono::milliseconds> connect_timeout; // library default when empty
    std::size_t max_idle_per_host = default_http_idle_per_host;
    std::size_t max_body_bytes = default_http_max_body_bytes;
    // Redirects to another scheme, host or port fail the request with a text
    // that names them (redirect_guard.h).
    bool same_origin_redirects_only = false;
};

// A blocking HTTP(S) client (libcurl), safe to use from several threads at
// once. Follows up to `max_redirects` (10) redirects over http and https (or only those that
// keep the origin, see HttpClientConfig), verifies TLS, and
// keeps up to `max_idle_per_host` idle connections per host for reuse.
class HttpClient {
  public:
    static HttpResult<std::unique_ptr<HttpClient>> create(HttpClientConfig config = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpClientConfig& config() const { return config_; }

    // The whole response; a transport failure, a time-out or a body over the cap is an error.
    HttpResult<HttpResponse> send(const HttpRequest& request) const;
    // Delivers the body line by line as it arrives (streamed answers).
    HttpStreamResult send_streaming(const HttpRequest& request,
                                    const HttpLineHandler& on_line) const;

    struct Pool;
    class ConstructionKey {
        friend class HttpClient;
        explicit ConstructionKey() = default;
    };
    // Use create().
    HttpClient(ConstructionKey key, HttpClientConfig config, std::unique_ptr<Pool> pool);

  private:
    HttpClientConfig config_;
    std::unique_ptr<Pool> pool_;
};

// Builds a client the first time it is asked for. Threads that ask during the
// build wait for it; a failed build stores nothing, so the next call tries again.
class LazyHttpClient {
  public:
    using Builder = std::function<HttpResult<std::unique_ptr<HttpClient>>()>;
    explicit LazyHttpClient(Builder builder);
    ~LazyHttpClient();
    LazyHttpClient(const LazyHttpClient&) = delete;
    LazyHttpClient& operator=(const LazyHttpClient&) = delete;

    // The client, or "failed to create http client: <cause>".
    HttpResult<HttpClient*> get();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The one client that the weather, location, city search and lyric features
// share: 5 s per request, 2 idle connections per host, 4 MiB body cap.
HttpResult<HttpClient*> shared_http_client();

// The standard reason phrase for a status code; "" for an unknown code.
std::string reason_phrase(int status);
// "404 Not Found"; "599 <unknown status code>" when the code has no standard phrase.
std::string status_text(int status);
// Every byte other than ASCII letters, digits and "-._~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

} // namespace capsulon
