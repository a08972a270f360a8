#include "app/events.h"

#include "app/utf8.h"

#include <array>
#include <cstdint>
#include <exception>

namespace capsulon {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Blocks beyond ASCII that hold no letters or digits (or only a few, where the
// block is mostly symbols). Sorted by start.
constexpr std::array<Range, 38> non_alphanumeric_ranges = {{
    {0x0080, 0x00A9},   // C1 controls, no-break space, Latin-1 punctuation and signs
    {0x00AB, 0x00B1},   // « ¬ soft hyphen ® ¯ ° ±
    {0x00B4, 0x00B4},   // ´
    {0x00B6, 0x00B8},   // ¶ · ¸
    {0x00BB, 0x00BB},   // »
    {0x00BF, 0x00BF},   // ¿
    {0x00D7, 0x00D7},   // ×
    {0x00F7, 0x00F7},   // ÷
    {0x02C2, 0x02C5},   // modifier symbols
    {0x02D2, 0x02DF},   // modifier symbols
    {0x02E5, 0x02EB},   // tone letters
    {0x0300, 0x036F},   // combining diacritical marks
    {0x037E, 0x037E},   // Greek question mark
    {0x0387, 0x0387},   // Greek ano teleia
    {0x055A, 0x055F},   // Armenian punctuation
    {0x05BE, 0x05BE},   // Hebrew maqaf
    {0x060C, 0x060D},   // Arabic comma
    {0x061B, 0x061F},   // Arabic semicolon, question mark
    {0x066A, 0x066D},   // Arabic percent, separators, star
    {0x06D4, 0x06D4},   // Arabic full stop
    {0x0964, 0x0965},   // Devanagari danda
    {0x1680, 0x1680},   // Ogham space
    {0x2000, 0x206F},   // general punctuation and spaces
    {0x20A0, 0x20FF},   // currency signs, combining marks for symbols
    {0x2190, 0x245F},   // arrows, mathematical operators, technical, control pictures
    {0x2500, 0x2775},   // box drawing, shapes, miscellaneous symbols, dingbats
    {0x2794, 0x2BFF},   // dingbats, arrows, mathematical symbols
    {0x2E00, 0x2E7F},   // supplemental punctuation
    {0x2FF0, 0x3004},   // ideographic description, ideographic space and punctuation
    {0x3008, 0x3020},   // CJK brackets and marks
    {0x3030, 0x3030},   // wavy dash
    {0xD800, 0xF8FF},   // surrogates and private use
    {0xFE00, 0xFE6F},   // variation selectors, vertical and small forms
    {0xFF00, 0xFF0F},   // fullwidth punctuation (letters and digits follow)
    {0xFFF0, 0xFFFF},   // specials
    {0x1F000, 0x1FBEF}, // emoji and pictographic symbols
    {0xE0000, 0xE0FFF}, // tags, variation selectors supplement
    {0xF0000, 0x10FFFF} // private use planes
}};

// The remaining fullwidth ASCII punctuation sits between letters and digits.
bool is_fullwidth_punctuation(char32_t c) {
    return (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
           (c >= 0xFF5B && c <= 0xFF65);
}

bool is_alphanumeric_beyond_ascii(char32_t c) {
    for (const auto& range : non_alphanumeric_ranges) {
        if (c < range.first) {
            break;
        }
        if (c <= range.last) {
            return false;
        }
    }
    return !is_fullwidth_punctuation(c);
}

bool is_ascii_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
}

std::optional<std::string> emit_serialised(EventSink& sink, std::string_view name,
                                           const std::string& payload_json) {
    if (!is_valid_event_name(name)) {
        return "invalid event name \"" + std::string(name) +
               "\": only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed";
    }
    try {
        sink.deliver(std::string(name), payload_json);
    } catch (const std::exception& error) {
        return "event \"" + std::string(name) + "\" could not be delivered: " + error.what();
    }
    return std::nullopt;
}

} // namespace

bool is_valid_event_name(std::string_view name) {
    std::size_t pos = 0;
    while (pos < name.size()) {
        const char c = name[pos];
        if (static_cast<unsigned char>(c) < 0x80) {
            if (!is_ascii_name_char(c)) {
                return false;
            }
            ++pos;
            continue;
        }
        char32_t code_point = 0;
        if (!decode_utf8(name, pos, code_point) || !is_alphanumeric_beyond_ascii(code_point)) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> emit_bool_event(EventSink& sink, std::string_view name, bool payload) {
    return emit_serialised(sink, name, payload ? "true" : "false");
}

std::optional<std::string> emit_text_event(EventSink& sink, std::string_view name,
                                           std::string_view payload) {
    return emit_serialised(sink, name, to_json_text(Json(payload)));
}

std::optional<std::string> emit_text_list_event(EventSink& sink, std::string_view name,
                                                const std::vector<std::string>& payload) {
    return emit_serialised(sink, name, to_json_text(Json(payload)));
}

std::optional<std::string> emit_json_event(EventSink& sink, std::string_view name,
                                           const Json& payload) {
    return emit_serialised(sink, name, to_json_text(payload));
}

std::optional<std::string> emit_null_event(EventSink& sink, std::string_view name) {
    return emit_serialised(sink, name, "null");
}

} // namespace capsulon
