#pragma once
// Redirects that a request carrying the user's conversation and key may
// follow: to the same scheme, host and port only. Anywhere else would hand the
// conversation to a host the user never named, and https to http would send
// it in the clear.
#include <optional>
#include <string>
#include <string_view>

namespace capsulon {

// Redirects a request follows before it gives up.
inline constexpr long max_redirects = 10;

// The error of a request that met one redirect more than `max_redirects`:
// the status and target of the redirect it did not follow ("" when unknown).
std::string too_many_redirects_error(int status, std::string_view target);

// "scheme://host:port" of an absolute URL, in lower case, with the scheme's
// default port when it names none; "" when it does not parse.
std::string url_origin(std::string_view url);

// A Location value (absolute, scheme-relative or a path) as the absolute URL
// it leads to from `base`; nothing when it does not resolve.
std::optional<std::string> resolve_location(std::string_view base, std::string_view location);

// Looks at each response header of one request, redirects included, and
// refuses a redirect that leaves the request's origin.
class SameOriginRedirects {
  public:
    explicit SameOriginRedirects(std::string request_url);

    // One header line as received, with the status of the response it belongs
    // to. False for the Location of a 3xx response that leads elsewhere: the
    // transfer must stop before it is followed.
    bool allows(int status, std::string_view header_line);

    // Why the request stopped, once a redirect was refused.
    const std::optional<std::string>& refusal() const { return refusal_; }

  private:
    std::string request_url_;
    std::string origin_;
    std::optional<std::string> refusal_;
};

} // namespace capsulon
