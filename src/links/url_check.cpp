#include "links/url_check.h"

#include "app/text_format.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace capsulon {
namespace {

bool is_scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// The scheme as the URL standard reads it: leading/trailing C0 controls and
// spaces dropped, tabs and newlines removed, lower-cased. Empty when there is none.
std::string read_scheme(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
        text.remove_prefix(1);
    }
    std::string scheme;
    for (const char c : text) {
        if (c == '\t' || c == '\n' || c == '\r') {
            continue;
        }
        if (c == ':') {
            return scheme;
        }
        if (!is_scheme_char(c) ||
            (scheme.empty() && std::isalpha(static_cast<unsigned char>(c)) == 0)) {
            return {};
        }
        scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return {};
}

// ASCII control characters: the URL parser would stop at a NUL, and whoever
// receives the text (a pattern, a program) would not.
bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

} // namespace

std::variant<std::string, UrlError> validate_url(std::string_view text) {
    if (has_control_character(text)) {
        return UrlError{fill("无效的 URL: {}", {"control character in URL"})};
    }
    // The scheme is read first: curl refuses some schemes outright, and those must
    // still be reported as a scheme that is not allowed.
    const auto scheme = read_scheme(text);
    if (scheme.empty()) {
        return UrlError{fill("无效的 URL: {}", {"relative URL without a base"})};
    }
    if (scheme != "http" && scheme != "https") {
        return UrlError{fill("不允许的协议: {}", {scheme})};
    }
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    const std::string owned(text);
    const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0);
    if (parsed == CURLUE_NO_HOST) {
        return UrlError{"URL 缺少主机名"};
    }
    if (parsed != CURLUE_OK) {
        return UrlError{fill("无效的 URL: {}", {curl_url_strerror(parsed)})};
    }
    char* host = nullptr;
    const CURLUcode host_read = curl_url_get(url.get(), CURLUPART_HOST, &host, 0);
    const bool has_host = host_read == CURLUE_OK && host != nullptr && host[0] != '\0';
    curl_free(host);
    if (!has_host) {
        return UrlError{"URL 缺少主机名"};
    }
    return owned;
}

} // namespace capsulon
