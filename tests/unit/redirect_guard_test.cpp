/*
 * Checks the rule that a request may be redirected only within the origin it was sent to.
 * url_origin() reduces an address to scheme, host and port. SameOriginRedirects is built with the
 * request's address, is shown a status and a header line, and says whether to go on; after a
 * refusal, refusal() gives the message to report.
 */
#include "app/redirect_guard.h"

#include <gtest/gtest.h>

#include <vector>

namespace capsulon {
namespace {

TEST(UrlOrigin, SchemeHostAndPortWithTheDefaultFilledIn) {
    // Scheme and host are put in lower case and the port is written out, 443 for https and 80 for
    // http, so equal origins are equal texts. An address without scheme and host gives an empty
    // text.
    const std::pair<const char*, const char*> cases[] = {
        {"https://api.example.com/v1/chat/completions", "https://api.example.com:443"},
        {"HTTPS://API.Example.com:443/v1", "https://api.example.com:443"},
        {"http://api.example.com/v1", "http://api.example.com:80"},
        {"http://127.0.0.1:8080/v1?x=1#y", "http://127.0.0.1:8080"},
        {"http://[::1]:9/", "http://[::1]:9"},
        {"/v1/chat", ""},
        {"", ""},
    };
    for (const auto& [url, origin] : cases) {
        EXPECT_EQ(url_origin(url), origin) << url;
    }
}

TEST(SameOriginRedirects, OnlyARedirectThatKeepsSchemeHostAndPortIsFollowed) {
    const std::string request = "https://api.example.com/v1/chat/completions";
    struct Case {
        int status;
        const char* header;
        const char* refused_target; // nullptr: allowed
    };
    // The host has to match as a whole: api.example.com.elsewhere.example begins with the
    // request's host but is another one.
    const Case cases[] = {
        // Not a redirect, or no Location: nothing to decide.
        {200, "Location: https://elsewhere.example/", nullptr},
        {201, "Location: http://elsewhere.example/", nullptr},
        {307, "Content-Type: text/plain\r\n", nullptr},
        {307, "X-Location: https://elsewhere.example/\r\n", nullptr},
        // The same origin, however it is written.
        {307, "Location: /v2/chat/completions\r\n", nullptr},
        {308, "Location: completions2\r\n", nullptr},
        {301, "location:https://API.example.com:443/v1/chat/completions\r\n", nullptr},
        {302, "LOCATION: \t//api.example.com/v1/x \r\n", nullptr},
        // Another host, port or scheme; https to http above all.
        {307, "Location: https://elsewhere.example/v1/chat/completions\r\n",
         "https://elsewhere.example/v1/chat/completions"},
        {308, "Location: http://api.example.com/v1/chat/completions\r\n",
         "http://api.example.com/v1/chat/completions"},
        {302, "Location: https://api.example.com:8443/v1\r\n", "https://api.example.com:8443/v1"},
        {303, "Location: //elsewhere.example/x\r\n", "https://elsewhere.example/x"},
        {307, "Location: https://api.example.com.elsewhere.example/\r\n",
         "https://api.example.com.elsewhere.example/"},
        {300, "Location: ftp://api.example.com/\r\n", "ftp://api.example.com/"},
        // What does not resolve is named as it came.
        {307, "Location: http://[::1\r\n", "http://[::1"},
    };
    for (const Case& c : cases) {
        // A new object for each row, so that a refusal from one row cannot show up in the next.
        SameOriginRedirects redirects(request);
        const bool allowed = redirects.allows(c.status, c.header);
        EXPECT_EQ(allowed, c.refused_target == nullptr) << c.status << " " << c.header;
        if (c.refused_target != nullptr) {
            EXPECT_EQ(redirects.refusal(), "拒绝跟随 " + std::to_string(c.status) + " 重定向到 " +
                                               c.refused_target +
                                               ": 只跟随同一协议、主机和端口内的重定向")
                << c.header;
        } else {
            EXPECT_EQ(redirects.refusal(), std::nullopt) << c.header;
        }
    }
}

TEST(SameOriginRedirects, AnAddressWithoutOriginFollowsNoRedirect) {
    SameOriginRedirects redirects("not a url");
    // Neither side has an origin here, and two empty origins must not count as the same one.
    EXPECT_FALSE(redirects.allows(307, "Location: /v1\r\n"));
    EXPECT_TRUE(redirects.refusal().has_value());
}

} // namespace
} // namespace capsulon
