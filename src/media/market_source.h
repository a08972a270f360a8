#pragma once
// The plug-in market's download source: the retired mirror and the official
// repository it is swapped for.
#include <string>
#include <string_view>

namespace capsulon {

inline constexpr std::string_view market_mirror_base =
    "https://gitee.com/MicroCBer/BetterNCMPluginsCompiled/raw/master/";
inline constexpr std::string_view market_repository_base =
    "https://raw.githubusercontent.com/BetterNCM/BetterNCMPluginsCompiled/master/";

struct SwappedSource {
    std::string text;
    bool changed = false;
};

// Every occurrence of the mirror base replaced by the repository base;
// `changed` tells whether there was one.
SwappedSource swap_market_source_url(std::string_view text);

// The bytes as UTF-8 text, each malformed byte replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace capsulon
