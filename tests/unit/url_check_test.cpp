#include "links/url_check.h"

#include <gtest/gtest.h>

#include <string>

namespace capsulon {
namespace {

using namespace std::string_literals;

struct UrlCase {
    std::string input;
    const char* error_prefix; // nullptr: accepted unchanged
};

class ValidateUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(ValidateUrl, AcceptsOnlyWebAddressesWithAHost) {
    const auto& c = GetParam();
    const auto result = validate_url(c.input);
    if (c.error_prefix == nullptr) {
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.input;
        EXPECT_EQ(std::get<std::string>(result), c.input);
    } else {
        ASSERT_TRUE(std::holds_alternative<UrlError>(result)) << c.input;
        EXPECT_TRUE(std::get<UrlError>(result).text.starts_with(c.error_prefix))
            << c.input << " -> " << std::get<UrlError>(result).text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateUrl,
    testing::Values(
        UrlCase{"https://example.com/a?b=1#c", nullptr}, UrlCase{"http://127.0.0.1:8080/", nullptr},
        UrlCase{"HTTPS://Example.COM", nullptr}, UrlCase{"mailto:x", "不允许的协议: mailto"},
        UrlCase{"javascript:alert(1)", "不允许的协议: javascript"},
        UrlCase{"file:///etc/passwd", "不允许的协议: file"},
        UrlCase{"FTP://host/x", "不允许的协议: ftp"}, UrlCase{"not a url", "无效的 URL: "},
        UrlCase{"", "无效的 URL: "}, UrlCase{"https://", "URL 缺少主机名"},
        // Special schemes skip extra slashes: the host here is "path".
        UrlCase{"http:///path", nullptr},
        // Control characters anywhere: the text after a NUL must not ride along
        // behind a good address.
        UrlCase{"https://good.example/\0https://evil.example/"s, "无效的 URL: "},
        UrlCase{"https://good.example/\0"s, "无效的 URL: "},
        UrlCase{"https://a.example/\x01x", "无效的 URL: "},
        UrlCase{"https://a.example/x\x7f", "无效的 URL: "},
        UrlCase{"https://a.example/a\tb", "无效的 URL: "},
        UrlCase{"https://a.example/\r\n", "无效的 URL: "},
        UrlCase{"\x1fhttps://a.example/", "无效的 URL: "},
        UrlCase{"ftp://a.example/\n", "无效的 URL: "},
        // Bytes above ASCII are not control characters here.
        UrlCase{"https://a.example/\u00e4\u00a0", nullptr}));

} // namespace
} // namespace capsulon
