#include "lyrics/lrc_parser.h"

#include "links/unicode_space.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace capsulon {

namespace {

// Lines written by the lyric services to credit the authors, not to be sung.
constexpr std::array<std::string_view, 11> credit_prefixes = {
    "作词", "作曲",      "编曲",        "制作",        "混音",        "母带",
    "录音", "Lyrics by", "Composed by", "Produced by", "Arranged by",
};

// An optional sign, then one or more ASCII digits and nothing else, within 64 bits.
std::optional<std::int64_t> read_signed_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(at + 1);
    }
}

// minutes × 60,000 + seconds × 1,000 + fraction; a tag whose time does not fit
// in 64 bits is unreadable rather than wrapped around.
std::optional<std::int64_t> checked_time(std::int64_t minutes, std::int64_t seconds,
                                         std::int64_t fraction) {
    std::int64_t minutes_ms = 0;
    std::int64_t seconds_ms = 0;
    std::int64_t total = 0;
    if (__builtin_mul_overflow(minutes, std::int64_t{60000}, &minutes_ms) ||
        __builtin_mul_overflow(seconds, std::int64_t{1000}, &seconds_ms) ||
        __builtin_add_overflow(minutes_ms, seconds_ms, &total) ||
        __builtin_add_overflow(total, fraction, &total)) {
        return std::nullopt;
    }
    return total;
}

// The time of an "mm:ss", "mm:ss.xx" or "mm:ss.xxx" tag.
std::optional<std::int64_t> read_time_tag(std::string_view tag) {
    const auto halves = split(tag, ':');
    if (halves.size() != 2) {
        return std::nullopt;
    }
    const auto second_parts = split(halves[1], '.');
    const auto minutes = read_signed_decimal(halves[0]);
    const auto seconds = read_signed_decimal(second_parts[0]);
    if (!minutes || !seconds) {
        return std::nullopt;
    }
    std::int64_t fraction = 0;
    if (second_parts.size() > 1) {
        const auto written = read_signed_decimal(second_parts[1]);
        if (!written) {
            return std::nullopt;
        }
        // Two digits count hundredths; any other length is taken as milliseconds.
        fraction = *written;
        if (second_parts[1].size() == 2 && __builtin_mul_overflow(*written, 10, &fraction)) {
            return std::nullopt;
        }
    }
    return checked_time(*minutes, *seconds, fraction);
}

bool is_credit(std::string_view text) {
    return std::any_of(credit_prefixes.begin(), credit_prefixes.end(),
                       [text](std::string_view prefix) { return text.starts_with(prefix); });
}

std::optional<LyricLine> read_line(std::string_view raw) {
    const std::string_view line = trim_unicode_space(raw);
    if (!line.starts_with('[')) {
        return std::nullopt;
    }
    const auto close = line.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    const auto time = read_time_tag(line.substr(1, close - 1));
    if (!time) {
        return std::nullopt;
    }
    const std::string_view text = trim_unicode_space(line.substr(close + 1));
    if (text.empty() || is_credit(text)) {
        return std::nullopt;
    }
    return LyricLine{*time, std::string(text)};
}

} // namespace

std::vector<LyricLine> parse_lrc(std::string_view lrc) {
    std::vector<LyricLine> lines;
    // A carriage return before the line feed is white space and goes with the trim.
    for (const std::string_view raw : split(lrc, '\n')) {
        if (auto line = read_line(raw)) {
            lines.push_back(std::move(*line));
        }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.time_ms < b.time_ms; });
    return lines;
}

} // namespace capsulon
