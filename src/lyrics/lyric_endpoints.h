#pragma once
// Base addresses of the two lyric services, fixed by default and replaceable
// so that tests can point the lookups at a loopback server.
#include <string>

namespace capsulon {

struct LyricEndpoints {
    std::string lrclib_base = "https://lrclib.net";           // LRCLIB API
    std::string music_service_site = "https://music.163.com"; // NetEase web site, API and Referer
};

} // namespace capsulon
