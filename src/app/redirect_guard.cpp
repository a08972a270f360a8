/*
 * Lets a request follow redirects only while scheme, host and port stay the same. Header lines are
 * passed in with the response status; a Location value is resolved against the request's address,
 * reduced to an origin and compared with the origin computed at construction. A refused redirect
 * leaves its explanation in refusal_.
 */
#include "app/redirect_guard.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace capsulon {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// A part of the parsed URL; "" when it has none.
std::string url_part(CURLU* url, CURLUPart part, unsigned int flags) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) {
        return {};
    }
    // The string belongs to libcurl, so it is copied before being given back with curl_free.
    std::string text(value);
    curl_free(value);
    return text;
}

std::string lower_case(std::string text) {
    // tolower is defined only for unsigned char values and EOF, so bytes above 127 must not arrive
    // as negative numbers.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The value of a "Location:" header line; nothing for any other header.
std::optional<std::string_view> location_value(std::string_view line) {
    constexpr std::string_view name = "location:";
    if (line.size() < name.size() ||
        !std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            // The name is already in lower case, so only the header's side is converted.
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        return std::nullopt;
    }
    return trim_blanks(line.substr(name.size()));
}

} // namespace

std::string too_many_redirects_error(int status, std::string_view target) {
    std::string text = "重定向次数过多: 已跟随 " + std::to_string(max_redirects) +
                       " 次，不再跟随 " + std::to_string(status) + " 重定向";
    if (!target.empty()) {
        text += "到 ";
        text += target;
    }
    return text;
}

std::string url_origin(std::string_view url) {
    const UrlHandle parsed(curl_url());
    if (!parsed ||
        curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return {};
    }
    const std::string scheme = url_part(parsed.get(), CURLUPART_SCHEME, 0);
    const std::string host = url_part(parsed.get(), CURLUPART_HOST, 0);
    // The flag fills in the scheme's usual port, so an https address without a port and one with
    // :443 have the same origin.
    const std::string port = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (scheme.empty() || host.empty() || port.empty()) {
        return {};
    }
    // Scheme and host names ignore case, so lower case makes a plain string comparison enough.
    return lower_case(scheme + "://" + host + ":" + port);
}

// Setting a URL on a handle that already holds one resolves it as a relative reference: "c"
// against the path /a/b gives /a/c, while an absolute address replaces the base.
std::optional<std::string> resolve_location(std::string_view base, std::string_view location) {
    const UrlHandle parsed(curl_url());
    if (!parsed ||
        curl_url_set(parsed.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_URL, std::string(location).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    std::string resolved = url_part(parsed.get(), CURLUPART_URL, 0);
    if (resolved.empty()) {
        return std::nullopt;
    }
    return resolved;
}

// The origin is computed from the stored address, as the argument has been moved from by then;
// this relies on request_url_ being declared before origin_.
SameOriginRedirects::SameOriginRedirects(std::string request_url)
    : request_url_(std::move(request_url)), origin_(url_origin(request_url_)) {}

bool SameOriginRedirects::allows(int status, std::string_view header_line) {
    // Outside the 3xx range a Location header does not lead to a redirect, so the line is not even
    // read.
    if (status < 300 || status > 399) {
        return true;
    }
    const std::optional<std::string_view> location = location_value(header_line);
    if (!location) {
        return true;
    }
    // Every redirect followed so far stayed on the origin, so resolving against
    // the first address gives the same origin as against the latest one.
    const std::optional<std::string> target = resolve_location(request_url_, *location);
    // An address that cannot be parsed has an empty origin. Without the emptiness test, two such
    // addresses would count as the same origin.
    if (target && !origin_.empty() && url_origin(*target) == origin_) {
        return true;
    }
    // The text names the resolved address, or the header's own value when it could not be
    // resolved.
    refusal_ = "拒绝跟随 " + std::to_string(status) + " 重定向到 " +
               (target ? *target : std::string(*location)) +
               ": 只跟随同一协议、主机和端口内的重定向";
    return false;
}

} // namespace capsulon
