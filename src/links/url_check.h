#pragma once
#include <string>
#include <string_view>
#include <variant>

namespace capsulon {

struct UrlError {
    std::string text;
};

// The same text when it is an absolute http or https address with a host and
// without ASCII control characters (NUL, tab, line breaks, DEL included);
// otherwise "无效的 URL: {}", "不允许的协议: {}" or "URL 缺少主机名".
std::variant<std::string, UrlError> validate_url(std::string_view text);

} // namespace capsulon
